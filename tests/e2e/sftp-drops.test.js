// Files dragged from the desktop (a real GTK drag source and the real pointer) onto the SFTP
// browser and onto terminals whose shell did `cd` somewhere, against a private sshd: the upload
// lands in the folder shown or in the shell's folder, through the server's SFTP tab or a
// temporary connection, and uploads that share a server keep their own connections.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { assert } = require('./harness');
const { dragFiles } = require('./desktop-drag');
const { sftpTab, sftpList, CONFIRM_OK } = require('./ui');
const {
  fixture,
  setUpServer,
  makeRemote,
  makeLocal,
  programOptions,
  page,
  addServer,
  openSftp,
  navigate,
  watchStatuses,
  resetStatuses,
  waitSeen,
  lostNoticeShown,
  roleText,
} = require('./sftp-fixture');

let W; // the remote work folder
const SOURCE = [1240, 900]; // the drag source sits outside the 1200 x 800 window
let server;
let other;
let sessionId;

// Opens a terminal of the server and waits until its shell has recorded its process id. The
// shell's dot-file is named after the session id, which every program counts from 1 in the one
// test account: this program's sessions start at a number of its own.
async function openTerminal(app, s) {
  const id = await page(
    app,
    `
    const { terminalState } = await mod('terminal/tab-state.js');
    if (terminalState.sessionCounter < 1000) terminalState.sessionCounter = args[0];
    return terminalState.sessionCounter + 1;`,
    100000 + (process.pid % 100000) * 10,
  );
  const pidFile = path.join(fixture.home, `.skelvane_${id}.pid`);
  fs.rmSync(pidFile, { force: true });
  await page(
    app,
    `const { state } = await mod('base/state.js');
    (await mod('terminal/tabs.js')).openTab(state.servers.find((x) => x.id === args[0]));`,
    s.id,
  );
  await app.waitFor(
    () => {
      const pid = fs.existsSync(pidFile) ? fs.readFileSync(pidFile, 'utf8').trim() : null;
      return { pid, running: !!pid && fs.existsSync(`/proc/${pid}`) };
    },
    { until: (seen) => seen.running, what: `the shell (the pid in ${pidFile})` },
  );
  return id;
}

// Types `cd` into the terminal and waits until its shell is in the folder.
async function cdInTerminal(app, id, folder) {
  await page(app, "await (await mod('base/bridge.js')).invoke('write_to_server', { id: args[0], data: args[1] });", id, `cd '${folder}'\n`);
  const pid = fs.readFileSync(path.join(fixture.home, `.skelvane_${id}.pid`), 'utf8').trim();
  await app.waitFor(() => fs.readlinkSync(`/proc/${pid}/cwd`), {
    until: (cwd) => cwd === folder,
    what: `the shell in ${folder} (its folder)`,
  });
}

// Closes the file server's SFTP tab when one is open (a drop onto its terminal then takes a
// temporary connection of its own), and waits for the end of that tab's connection, so that
// the ends a test counts are its own.
async function withoutTab(app) {
  if (!(await app.run(`return !!document.querySelector('${sftpTab(server.id)}');`))) return;
  const ends = () => app.run(`return window.__sftpWatch.ends[${server.id}] || 0;`);
  const before = await ends();
  const connected = !/^연결 실패/.test(await roleText(app, server.id, 'remote-status'));
  await closeTab(app, `s:${server.id}`);
  if (connected) await app.waitFor(ends, { until: (n) => n > before, what: `the closed tab's end (the ends counted, ${before} before)` });
}

const activate = (app, key) => page(app, "(await mod('workspace/tabs.js')).activateTab(args[0]);", key);
const closeTab = (app, key) => page(app, "(await mod('workspace/tabs.js')).closeTab(args[0]);", key);
const centreOf = (app, selector) =>
  app.run(
    `
  const el = [...document.querySelectorAll(arguments[0])].find((e) => e.offsetParent !== null);
  const r = el.getBoundingClientRect();
  return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`,
    selector,
  );

// Follows the upload toast: every text its name shows, and each name shown with the counter
// beside it in that frame, until it is removed.
const watchUploadToast = (app) =>
  app.run(`
  window.__uploadToast = { names: [], shown: [] };
  new MutationObserver(() => {
    const t = document.querySelector('.sftp-upload-toast');
    if (!t) return;
    const name = t.querySelector('.sftp-toast-name');
    const counter = t.querySelector('.sftp-toast-counter');
    const w = window.__uploadToast;
    if (name && w.names.at(-1) !== name.textContent) w.names.push(name.textContent);
    if (!name) w.names.push(t.textContent);
    const pair = name && counter ? [name.textContent, counter.textContent] : null;
    if (pair && JSON.stringify(w.shown.at(-1)) !== JSON.stringify(pair)) w.shown.push(pair);
  }).observe(document.body, { childList: true, subtree: true, characterData: true });`);
const uploadToast = (app) => app.run('return window.__uploadToast;');
// The toast's name and counter are written once a frame with the newest values, so a frame may
// show any of the files or none (on a busy machine two small files can both end between two
// frames): each file shown has its own position of the n beside it, in order.
function assertCounters(shown, files) {
  const n = files.length;
  let at = 0;
  for (const [name, counter] of shown) {
    const i = files.indexOf(name);
    if (i < 0) continue;
    assert.equal(counter, `${i + 1}/${n}`, `the counter beside ${name} in ${JSON.stringify(shown)}`);
    assert.ok(i >= at, `${name} out of order in ${JSON.stringify(shown)}`);
    at = i;
  }
}

// The file's server (its host 127.1: 127.0.0.1 would open a local shell), a second one of the
// same target, and a terminal of the first: made once in each program. Every test starts with no
// SFTP tab of the file's server open.
const made = new WeakMap();
async function setUp(app) {
  if (!made.has(app)) {
    made.set(
      app,
      (async () => {
        ({ server, remote: W } = await setUpServer(app, { folder: 'drops', fields: { name: 'drops', host: '127.1' } }));
        other = await addServer(app, { name: 'drops-other', host: '127.1' });
        sessionId = await openTerminal(app, server);
      })(),
    );
  }
  await made.get(app);
  await withoutTab(app);
}

module.exports = {
  options: programOptions(),
  tests: {
    "a drop onto a terminal lands in its shell's folder through a temporary connection": async (app) => {
      await setUp(app);
      const shellDir = path.join(W, 'shell dir');
      makeRemote(shellDir, {});
      const local = path.join(app.home, 'drop-a');
      makeLocal(local, { 'one.txt': '1', 'two.txt': '2' });
      await cdInTerminal(app, sessionId, shellDir);
      await activate(app, sessionId);
      await watchUploadToast(app);
      const ends = await app.run(`return window.__sftpWatch.ends[${server.id}] || 0;`);
      await app.run(`window.__termOverlay = [];
        const o = document.querySelector('.xterm-instance.active .term-drop-overlay');
        new MutationObserver(() => window.__termOverlay.push(o.classList.contains('active'))).observe(o, { attributes: true });`);
      await dragFiles([path.join(local, 'one.txt'), path.join(local, 'two.txt')], SOURCE, await centreOf(app, '.xterm-instance.active'));
      const marks = await app.run('return window.__termOverlay;');
      assert.deepEqual([marks[0], marks.at(-1)], [true, false], 'the terminal overlay shown while dragging, then hidden');
      await app.waitFor(() => uploadToast(app), {
        until: (toast) => toast.names.includes(`완료 → ${shellDir}`),
        what: 'the toast to finish',
      });
      assert.deepEqual(fs.readdirSync(shellDir).sort(), ['one.txt', 'two.txt']);
      assertCounters((await uploadToast(app)).shown, ['one.txt', 'two.txt']);
      // The temporary connection is gone, with its entry, and its end closed nothing.
      await app.waitFor(() => app.run(`return window.__sftpWatch.ends[${server.id}] || 0;`), {
        until: (n) => n > ends,
        what: `the temporary connection to end (the ends counted, ${ends} before)`,
      });
      assert.deepEqual(await app.invoke('sftp_list', { id: server.id, path: '/' }), { ok: false, error: 'SFTP 미연결', isError: false });
      assert.equal(await page(app, "return (await mod('sftp/tab-state.js')).sftpTabs.has(args[0]);", server.id), false);
      assert.equal(await lostNoticeShown(app), false);
    },

    'files dropped onto the browser go into the folder shown; its overlay marks the pane meanwhile': async (app) => {
      await setUp(app);
      const shown = path.join(W, 'shown');
      makeRemote(shown, {});
      const local = path.join(app.home, 'drop-b');
      makeLocal(local, { folder: { 'in.txt': 'i', '.hidden': 'h' } });
      await openSftp(app, server.id);
      await navigate(app, server.id, 'remote', shown);
      await watchStatuses(app, server.id);
      await app.run(`window.__overlay = [];
        const o = document.querySelector('${sftpTab(server.id)} .sftp-drop-overlay');
        new MutationObserver(() => window.__overlay.push(o.classList.contains('active'))).observe(o, { attributes: true });`);
      await dragFiles([path.join(local, 'folder')], SOURCE, await centreOf(app, sftpList(server.id, 'remote')));
      assert.equal(await waitSeen(app, server.id, 'remote', /업로드 완료$/), '2개 항목 업로드 완료');
      assert.deepEqual(fs.readdirSync(path.join(shown, 'folder')), ['in.txt']);
      const marks = await app.run('return window.__overlay;');
      assert.equal(marks[0], true, JSON.stringify(marks));
      assert.equal(marks.at(-1), false, JSON.stringify(marks));
    },

    "through the server's own SFTP tab: into the shell's folder, asked about the names there; the tab keeps its folder": async (app) => {
      await setUp(app);
      const shellDir = path.join(W, 'via tab');
      const tabDir = path.join(W, 'tab folder');
      const later = path.join(W, 'later');
      makeRemote(shellDir, { 'same.txt': 'old' });
      makeRemote(tabDir, {});
      makeRemote(later, {});
      const local = path.join(app.home, 'drop-c');
      makeLocal(local, { 'same.txt': 'new' });
      // Big enough to outlast several of the toast's 250 ms gaps between writes on a quick
      // machine, so its name is shown while it uploads.
      const big = path.join(local, 'big.bin');
      fs.writeFileSync(big, '');
      fs.truncateSync(big, 384 << 20);
      await openSftp(app, server.id);
      await navigate(app, server.id, 'remote', tabDir);
      // A second SFTP tab, so the drop on the terminal is not taken by the only SFTP tab.
      await openSftp(app, other.id);
      await cdInTerminal(app, sessionId, shellDir);
      await activate(app, sessionId);
      await watchUploadToast(app);
      await dragFiles([path.join(local, 'same.txt'), big], SOURCE, await centreOf(app, '.xterm-instance.active'));
      const question = await app.waitFor(
        () => app.run(`const m = document.querySelector('.confirm-overlay .confirm-msg'); return m && m.innerText;`),
        { what: 'the question' },
      );
      assert.equal(question, '"same.txt" 항목이 이미 존재합니다. 병합/덮어쓰시겠습니까?');
      await app.run(`document.querySelector('${CONFIRM_OK}').click();`);
      // While it uploads, the tab goes elsewhere; that is where it stays.
      await app.waitFor(() => uploadToast(app), { until: (toast) => toast.names.includes('big.bin'), what: 'the big file to start' });
      await page(app, "(await mod('sftp/file-pane.js')).sftpNavigate(args[0], args[1]);", server.id, later);
      await app.waitFor(() => uploadToast(app), {
        until: (toast) => toast.names.includes(`완료 → ${shellDir}`),
        what: 'the toast to finish',
      });
      assert.equal(fs.readFileSync(path.join(shellDir, 'same.txt'), 'utf8'), 'new');
      assert.equal(fs.statSync(path.join(shellDir, 'big.bin')).size, 384 << 20);
      assert.equal(await page(app, "return (await mod('sftp/tab-state.js')).entryOf(args[0]).currentPath;", server.id), later);
      assert.deepEqual(fs.readdirSync(tabDir), []);
      await closeTab(app, `s:${other.id}`);
    },

    'two drop uploads and the SFTP tab of one server keep their own connections': async (app) => {
      await setUp(app);
      const local = path.join(app.home, 'drop-d');
      fs.mkdirSync(local, { recursive: true });
      const files = (batch) =>
        [0, 1, 2].map((i) => {
          const f = path.join(local, `${batch}${i}.bin`);
          fs.writeFileSync(f, '');
          fs.truncateSync(f, 24 << 20);
          return f;
        });
      const landed = (dir, names) => {
        assert.deepEqual(fs.readdirSync(dir).sort(), names);
        for (const f of names) assert.equal(fs.statSync(path.join(dir, f)).size, 24 << 20, f);
      };
      // Two uploads at once, each of several files (each file waits for the one before).
      const together = path.join(W, 'together');
      makeRemote(together, {});
      await cdInTerminal(app, sessionId, together);
      await page(
        app,
        `
        const drops = await mod('sftp/drops.js');
        const { state } = await mod('base/state.js');
        const s = state.servers.find((x) => x.id === args[0]);
        await Promise.all([drops.uploadViaTerminal(s, args[1]), drops.uploadViaTerminal(s, args[2])]);`,
        server.id,
        files('a'),
        files('b'),
      );
      landed(together, ['a0.bin', 'a1.bin', 'a2.bin', 'b0.bin', 'b1.bin', 'b2.bin']);
      assert.deepEqual(await app.invoke('sftp_list', { id: server.id, path: '/' }), { ok: false, error: 'SFTP 미연결', isError: false });
      // The tab opens while an upload runs on its temporary connection (the tab waits for it);
      // an upload that comes after the tab's connect goes through the tab.
      const next = path.join(W, 'next');
      makeRemote(next, {});
      await cdInTerminal(app, sessionId, next);
      await page(
        app,
        `
        const drops = await mod('sftp/drops.js');
        const { sftpUploading } = await mod('sftp/browser.js');
        const { state } = await mod('base/state.js');
        const s = state.servers.find((x) => x.id === args[0]);
        const first = drops.uploadViaTerminal(s, args[1]);
        while (!sftpUploading(s.id)) await new Promise((r) => setTimeout(r, 5));
        (await mod('sftp/sftp-tab.js')).openSftpTab(s);
        await Promise.all([first, drops.uploadViaTerminal(s, args[2])]);`,
        server.id,
        files('c'),
        files('d'),
      );
      landed(next, ['c0.bin', 'c1.bin', 'c2.bin', 'd0.bin', 'd1.bin', 'd2.bin']);
      // The tab keeps its connection; no end was taken for a lost connection.
      await navigate(app, server.id, 'remote', next);
      assert.equal(await lostNoticeShown(app), false);
    },

    'a drop of 500 files, and of a path that is not UTF-8 (the core refuses it, shown)': async (app) => {
      await setUp(app);
      const many = path.join(W, 'many');
      makeRemote(many, {});
      const local = path.join(app.home, 'drop-e');
      fs.mkdirSync(local);
      const paths = [];
      for (let i = 0; i < 500; i++) {
        const f = path.join(local, `f${String(i).padStart(3, '0')}.txt`);
        fs.writeFileSync(f, String(i));
        paths.push(f);
      }
      await openSftp(app, server.id);
      await activate(app, `s:${server.id}`);
      await navigate(app, server.id, 'remote', many);
      await watchStatuses(app, server.id);
      const list = sftpList(server.id, 'remote');
      await dragFiles(paths, SOURCE, await centreOf(app, list));
      assert.equal(await waitSeen(app, server.id, 'remote', /업로드 완료$/), '500개 항목 업로드 완료');
      assert.equal(fs.readdirSync(many).length, 500);
      const bad = Buffer.concat([Buffer.from(`${local}/bad`), Buffer.from([0xff, 0xfe]), Buffer.from('.txt')]);
      fs.writeFileSync(bad, 'x');
      await resetStatuses(app, server.id);
      await dragFiles([bad], SOURCE, await centreOf(app, list));
      assert.match(
        await waitSeen(app, server.id, 'remote', /^업로드 실패|업로드 완료$/),
        /^업로드 실패: 파일 읽기 실패: .*\(os error 2\)$/,
      );
      assert.equal(fs.readdirSync(many).length, 500);
    },
  },
};
