// The SFTP tab in the real window against a private sshd: opening from the tree's server menu
// and the connection dialog (with the login picker), reopening with the same and another login,
// connects that outlive their tab, a wrong password, navigation with breadcrumbs and the up
// button, an unreadable folder, a tab dragged to a new pane, a pane too narrow for its header's
// buttons, the same road through a jump host, and an end of the connection that the page did not
// cause.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { By, Origin } = require('selenium-webdriver');
const { assert } = require('./harness');
const { xdotool } = require('./desktop-drag');
const { sftpTab, sftpList, sftpAction, remoteCrumbs, treeItem, USER_PICKER_ITEMS } = require('./ui');
const {
  fixture,
  setUpServer,
  makeRemote,
  programOptions,
  page,
  command,
  addServer,
  openSftp,
  roleText,
  waitStatus,
  rowNames,
  navigate,
  watchStatuses,
  statusHistory,
  waitSeen,
  lostNoticeShown,
  toastsShown,
} = require('./sftp-fixture');

let remote; // the remote work folder
let server; // password login, with one extra login (the key)
let keyLogin;

const tabKey = (id) => `s:${id}`;
// The SFTP tab's header in the tab bar, and the tab shown.
const SFTP_TAB_HEADER = '.tab.sftp-tab';
const ACTIVE_TAB = '.sftp-container.active';
const activeKey = (app) => page(app, "return (await mod('base/state.js')).state.activeTabId;");
const tabCount = (app, id) => app.run(`return document.querySelectorAll('${sftpTab(id)}').length;`);

// The file's server, with the key as a second login, and its remote folder's entries.
const REMOTE_TREE = { 'a dir': { 'inner.txt': 'x' }, 'b.txt': 'bee', sub: { deeper: {} } };
const ready = new WeakMap();
const setUp = (app) => {
  if (!ready.has(app)) ready.set(app, makeServer(app));
  return ready.get(app);
};
// The file's server made in this program: its key login added, its remote folder's entries.
async function makeServer(app) {
  let made;
  ({ server: made, remote } = await setUpServer(app, { folder: 'tab', fields: { name: 'sftp-tab' } }));
  makeRemote(remote, REMOTE_TREE);
  await command(app, 'db_add_server_user', {
    user: {
      id: null,
      server_id: made.id,
      label: 'key',
      user: fixture.target.USER,
      auth_type: 'key',
      password: null,
      key_path: fixture.target.KEY_ED25519,
    },
  });
  await page(app, "await (await mod('catalogue/data.js')).reloadCatalogue();");
  keyLogin = { label: 'key', user: fixture.target.USER, auth_type: 'key', password: null, key_path: fixture.target.KEY_ED25519 };
  server = made;
}

const endsOf = (app, id) => app.run(`return window.__sftpWatch.ends[${id}] || 0;`);

// What every test starts from, whatever ran before it: the file's server made, no tab open (the
// end of the file server's connection arrived), pane 1 alone, the remote folder as made.
// Answers how many toasts had been shown, for the notices of this test alone.
async function fromScratch(app) {
  await setUp(app);
  const connected = (await tabCount(app, server.id)) && !/^연결 실패/.test(await roleText(app, server.id, 'remote-status'));
  const ends = await endsOf(app, server.id);
  await page(
    app,
    `const tabs = await mod('workspace/tabs.js');
    const panes = await mod('workspace/panes.js');
    for (const { key } of tabs.openTabs()) tabs.closeTab(key);
    for (const id of [...(await mod('workspace/pane-state.js')).workspaceState.panes.keys()]) if (id !== 1) panes.destroyPane(id);`,
  );
  if (connected) {
    await app.waitFor(() => endsOf(app, server.id), {
      until: (n) => n > ends,
      what: `the closed tab's end (the ends counted, ${ends} before)`,
    });
  }
  for (const name of fs.readdirSync(remote))
    if (!(name in REMOTE_TREE)) fs.rmSync(path.join(remote, name), { recursive: true, force: true });
  makeRemote(remote, REMOTE_TREE);
  return toastsShown(app);
}

async function pickLogin(app, label) {
  const item = await app.waitFor(
    async () => {
      const items = await app.driver.findElements(By.css(USER_PICKER_ITEMS));
      for (const it of items) if ((await it.findElement(By.css('.user-picker-label')).getText()) === label) return it;
      return null;
    },
    { what: `the login picker's ${label}` },
  );
  await item.click();
}

module.exports = {
  options: programOptions(),
  tests: {
    'the tree menu opens the tab after the login picker: "/" and the local home listed': async (app) => {
      await fromScratch(app);
      await app.run(`
        const row = document.querySelector('${treeItem(server.id)}');
        row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 60, clientY: 120 }));`);
      assert.equal(await app.run("return document.getElementById('ctx-sftp').textContent;"), '⇄SFTP 연결');
      await (await app.driver.findElement(By.id('ctx-sftp'))).click();
      await pickLogin(app, '기본');
      assert.equal(
        await waitStatus(app, server.id, 'remote', /개 항목\)$/),
        `/  (${(await rowNames(app, server.id, 'remote')).length}개 항목)`,
      );
      const local = await waitStatus(app, server.id, 'local', /개 항목\)$/);
      assert.ok(local.startsWith(`${app.home}  (`), local);
      assert.equal(await activeKey(app), tabKey(server.id));
      const tab = await app.run(`const t = document.querySelector('${SFTP_TAB_HEADER}');
        return { title: t.querySelector('.tab-title').textContent, prefix: t.querySelector('.tab-prefix').textContent,
                 active: t.classList.contains('active') };`);
      assert.deepEqual(tab, { title: `sftp-tab ${fixture.target.USER}`, prefix: '⇄sftp', active: true });
      const dot = await app.run(`return document.querySelector('${treeItem(server.id)}').className;`);
      assert.match(dot, /connected/);
      assert.match(dot, /active/);
    },

    'the same login activates the open tab; another replaces it without a notice': async (app) => {
      const toasts = await fromScratch(app);
      // Opened with the password login (without a login the server's two logins would ask which).
      const password = {
        label: 'password',
        user: fixture.target.USER,
        auth_type: 'password',
        password: fixture.target.PASSWORD,
        key_path: null,
      };
      await openSftp(app, server.id, password);
      const before = await app.run(`return document.querySelector('${SFTP_TAB_HEADER}');`);
      await page(
        app,
        `const { openSftpTab } = await mod('sftp/sftp-tab.js');
        const { state } = await mod('base/state.js');
        await openSftpTab(state.servers.find((s) => s.id === args[0]), { label: 'other label', user: args[1],
          auth_type: 'password', password: args[2], key_path: null });`,
        server.id,
        fixture.target.USER,
        fixture.target.PASSWORD,
      );
      assert.ok(await app.run(`return document.querySelector('${SFTP_TAB_HEADER}') === arguments[0];`, before), 'the same tab');
      const ends = await app.run(`return window.__sftpWatch.ends[${server.id}] || 0;`);
      // The old connection still has a long download queued, so its end comes after the new
      // connection is in place.
      const big = path.join(remote, 'big.bin');
      fs.writeFileSync(big, '');
      fs.truncateSync(big, 128 << 20);
      await command(app, 'sftp_download_to_async', {
        id: server.id,
        downloadId: 999999,
        remotePath: big,
        localPath: path.join(app.home, 'big.bin'),
      });
      await openSftp(app, server.id, keyLogin);
      assert.equal(await tabCount(app, server.id), 1);
      assert.equal(await app.run(`return document.querySelector('${SFTP_TAB_HEADER} .tab-user-badge').textContent;`), 'key');
      // The replaced connection's end arrives and changes nothing.
      await app.waitFor(() => app.run(`return window.__sftpWatch.ends[${server.id}] || 0;`), {
        until: (n) => n > ends,
        what: `the old end (the ends counted, ${ends} before)`,
      });
      await navigate(app, server.id, 'remote', remote);
      assert.equal(await tabCount(app, server.id), 1);
      assert.equal(await lostNoticeShown(app, toasts), false);
      fs.rmSync(big);
      fs.rmSync(path.join(app.home, 'big.bin'), { force: true });
    },

    'a tab closed or replaced while connecting leaves no connection behind': async (app) => {
      // From no connection: the open tab's end has arrived.
      const toasts = await fromScratch(app);
      const closeTab = `(await mod('workspace/tabs.js')).closeTab('s:' + args[0]);`;
      const endsNow = () => endsOf(app, server.id);
      const ends = await endsNow();
      // Closed while its connect is on the way: once that has answered, it is disconnected.
      await page(
        app,
        `const { openSftpTab } = await mod('sftp/sftp-tab.js');
        const { state } = await mod('base/state.js');
        const tabs = await mod('workspace/tabs.js');
        openSftpTab(state.servers.find((s) => s.id === args[0]), args[1]);
        await new Promise((r) => setTimeout(r, 0));
        tabs.closeTab('s:' + args[0]);`,
        server.id,
        keyLogin,
      );
      await app.waitFor(endsNow, { until: (n) => n > ends, what: `the late connection to end (the ends counted, ${ends} before)` });
      assert.deepEqual(await app.invoke('sftp_list', { id: server.id, path: '/' }), { ok: false, error: 'SFTP 미연결', isError: false });
      // A working login replaced by a failing one while it connects: the tab fails and nothing
      // stays open under the old login.
      await page(
        app,
        `const { openSftpTab } = await mod('sftp/sftp-tab.js');
        const { state } = await mod('base/state.js');
        const s = state.servers.find((x) => x.id === args[0]);
        openSftpTab(s, args[1]);
        await new Promise((r) => setTimeout(r, 0));
        openSftpTab(s, { label: 'bad', user: args[2], auth_type: 'password', password: 'wrong', key_path: null });`,
        server.id,
        keyLogin,
        fixture.target.USER,
      );
      assert.match(await waitStatus(app, server.id, 'remote', /^연결 실패: /), /^연결 실패: .+/);
      await app.waitFor(endsNow, { until: (n) => n > ends + 1, what: `the first connection to end (the ends counted, ${ends} before)` });
      assert.deepEqual(await app.invoke('sftp_list', { id: server.id, path: '/' }), { ok: false, error: 'SFTP 미연결', isError: false });
      assert.equal(await lostNoticeShown(app, toasts), false);
      await page(app, closeTab, server.id);
    },

    'a wrong password: the tab stays with "연결 실패: ..." and its buttons do nothing': async (app) => {
      await fromScratch(app);
      const bad = await addServer(app, { name: 'sftp-bad', password: 'not the password' });
      await app.run(`document.querySelector('${treeItem(bad.id)}').click();`);
      await (await app.driver.findElement(By.id('btn-conn-sftp'))).click();
      const status = await waitStatus(app, bad.id, 'remote', /^연결 실패: /);
      assert.match(status, /^연결 실패: .*(auth|인증|Authentication)/i);
      const list = await roleText(app, bad.id, 'remote-file-list');
      assert.equal(list, status.slice('연결 실패: '.length));
      assert.ok(await app.run(`return !!document.querySelector('${sftpList(bad.id, 'remote')} .sftp-list-error');`));
      await app.run(`document.querySelector('${sftpAction(bad.id, 'refresh')}').click();`);
      await openSftp(app, bad.id);
      assert.equal(await tabCount(app, bad.id), 1);
      assert.equal(await roleText(app, bad.id, 'remote-status'), status);
    },

    'navigation: rows, breadcrumbs, up, and an unreadable folder returns with a notice': async (app) => {
      await fromScratch(app);
      await openSftp(app, server.id, keyLogin);
      await navigate(app, server.id, 'remote', remote);
      assert.deepEqual(await rowNames(app, server.id, 'remote'), ['a dir', 'sub', 'b.txt']);
      const row = await app.driver.findElement(By.xpath(`//div[@data-role="remote-file-list"]//span[text()="sub"]`));
      await app.driver.actions().doubleClick(row).perform();
      await waitStatus(app, server.id, 'remote', new RegExp(`^${remote}/sub {2}\\(1개 항목\\)$`));
      const crumbs = await app.run(`return [...document.querySelectorAll('${remoteCrumbs(ACTIVE_TAB)}')]
        .map((c) => [c.textContent, c.classList.contains('current')]);`);
      assert.deepEqual(crumbs.at(-1), ['sub', true]);
      assert.deepEqual(crumbs[0], ['/', false]);
      // The crumb of the test user's home lists it.
      await app.run(`[...document.querySelectorAll('${remoteCrumbs(ACTIVE_TAB)}')]
        .find((c) => c.textContent === ${JSON.stringify(path.basename(fixture.home))}).click();`);
      await waitStatus(app, server.id, 'remote', new RegExp(`^${fixture.home} {2}\\(`));
      const up = `${ACTIVE_TAB} [data-action="remote-up"]`;
      await app.run(`document.querySelector('${up}').click();`);
      await waitStatus(app, server.id, 'remote', new RegExp(`^${path.dirname(fixture.home)} {2}\\(`));
      await navigate(app, server.id, 'remote', '/');
      assert.equal(await app.run(`return document.querySelector('${up}').disabled;`), true);
      // /root belongs to root alone: the tab goes back to "/" with the notice.
      await watchStatuses(app, server.id);
      await page(app, "(await mod('sftp/file-pane.js')).sftpNavigate(args[0], '/root');", server.id);
      await app.waitFor(() => app.run('return window.__sftpWatch.toasts;'), {
        until: (toasts) => toasts.includes('접근 거부: /root'),
        what: 'the notice (the toasts shown)',
      });
      // The notice's text stands in the status line until the listing of "/" replaces it.
      const seen = await app.waitFor(
        async () => {
          const texts = (await statusHistory(app, server.id)).remote;
          const at = texts.indexOf('접근 거부: /root');
          return at >= 0 && texts.length > at + 1 && texts;
        },
        { what: 'the notice and the listing after it' },
      );
      assert.deepEqual(seen.slice(seen.indexOf('접근 거부: /root')), ['접근 거부: /root', seen.at(-1)], JSON.stringify(seen));
      assert.match(seen.at(-1), /^\/ {2}\(\d+개 항목\)$/);
      assert.ok((await rowNames(app, server.id, 'remote')).includes('root'));
    },

    'an SFTP tab dragged to the right edge opens in a new pane': async (app) => {
      await fromScratch(app);
      await openSftp(app, server.id, keyLogin);
      await page(
        app,
        `const tabs = await mod('workspace/tabs.js');
        for (const t of tabs.openTabs()) if (t.key !== 's:' + args[0]) tabs.closeTab(t.key);`,
        server.id,
      );
      const tab = await app.driver.findElement(By.css(SFTP_TAB_HEADER));
      const rect = await tab.getRect();
      const actions = app.driver.actions({ async: true });
      await actions
        .move({ origin: Origin.VIEWPORT, x: Math.round(rect.x + 20), y: Math.round(rect.y + 10) })
        .press()
        .move({ origin: Origin.VIEWPORT, x: Math.round(rect.x + 40), y: Math.round(rect.y + 30) })
        .move({ origin: Origin.VIEWPORT, x: 1190, y: 400 })
        .move({ origin: Origin.VIEWPORT, x: 1195, y: 420 })
        .release()
        .perform();
      const where = await app.waitFor(
        () =>
          app.run(`
        const t = document.querySelector('${SFTP_TAB_HEADER}');
        const bar = t && t.closest('.terminal-tabs');
        return bar && bar.dataset.paneId !== '1' && { pane: bar.dataset.paneId,
          content: document.querySelector('${ACTIVE_TAB}').closest('.terminal-container').dataset.paneId };`),
        { what: 'the tab in a new pane' },
      );
      assert.equal(where.content, where.pane);
      assert.equal(await activeKey(app), tabKey(server.id));
      await navigate(app, server.id, 'remote', remote);
    },

    "a pane too narrow for its header's buttons puts them on a second line, each inside the pane and taking a real click": async (app) => {
      await fromScratch(app);
      await openSftp(app, server.id, keyLogin);
      await navigate(app, server.id, 'remote', remote);
      const win = app.driver.manage().window();
      const before = await win.getRect();
      // A window 830 px wide with three panes side by side, the tab in the middle one: each of
      // the tab's two panes is about 100 px wide, less than the remote header's buttons take.
      await page(
        app,
        `const panes = await mod('workspace/panes.js');
        for (const id of [...(await mod('workspace/pane-state.js')).workspaceState.panes.keys()]) if (id !== 1) panes.destroyPane(id);
        panes.moveTabToPane('s:' + args[0], panes.createPane());
        panes.createPane();`,
        server.id,
      );
      await win.setRect({ width: 830, height: 600 });
      // A click's target is recorded and the click stopped, so that no button acts.
      await app.run(`window.__hits = [];
        window.__takeHit = (e) => { window.__hits.push(e.target.closest('button')?.dataset.action ?? e.target.className);
          e.stopPropagation(); e.preventDefault(); };
        window.addEventListener('click', window.__takeHit, true);`);
      try {
        await app.waitFor(() => app.run('return innerWidth;'), { until: (w) => w === 830, what: 'a window 830 px wide' });
        // Each pane of the tab: its box and its header's buttons, read once two frames are drawn.
        const panes = await page(
          app,
          `await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
          const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.right, r.top, r.bottom].map(Math.round); };
          return [...document.querySelectorAll('${ACTIVE_TAB} .sftp-pane')].map((p) => ({ pane: box(p),
            buttons: [...p.querySelectorAll('.sftp-pane-header .sftp-btn')].map((b) => [b.dataset.action, ...box(b)]) }));`,
        );
        const outside = panes.flatMap(({ pane: [left, right, top, bottom], buttons }) =>
          buttons.filter(([, l, r, t, b]) => l < left || r > right || t < top || b > bottom).map((b) => b[0]),
        );
        assert.deepEqual(outside, [], `buttons outside their pane: ${JSON.stringify(panes)}`);
        assert.ok(panes[1].pane[1] - panes[1].pane[0] < 140, `the remote pane is narrow: ${panes[1].pane}`);
        const lasts = panes.map(({ buttons }) => buttons.at(-1));
        for (const [, l, r, t, b] of lasts) {
          xdotool('mousemove', Math.round((l + r) / 2), Math.round((t + b) / 2));
          xdotool('click', 1);
        }
        const hits = await app.waitFor(() => app.run('return window.__hits;'), {
          until: (seen) => seen.length >= 2,
          what: 'the two clicks',
        });
        assert.deepEqual(hits, ['local-refresh', 'upload'], 'the last button of each header takes a real click');
      } finally {
        await app.run("window.removeEventListener('click', window.__takeHit, true);");
        await win.setRect({ width: before.width, height: before.height });
        await page(
          app,
          `const panes = await mod('workspace/panes.js');
          for (const id of [...(await mod('workspace/pane-state.js')).workspaceState.panes.keys()]) if (id !== 1) panes.destroyPane(id);`,
        );
      }
    },

    'the same road through a jump host': async (app) => {
      await fromScratch(app);
      const j = fixture.jump;
      const jumped = await addServer(app, {
        name: 'sftp-jump',
        tunnel_enabled: true,
        tunnel_host: '127.0.0.1',
        tunnel_port: Number(j.PORT),
        tunnel_user: j.USER,
        tunnel_auth_type: 'password',
        tunnel_password: j.PASSWORD,
      });
      assert.match(await openSftp(app, jumped.id), /^\/ {2}\(\d+개 항목\)$/);
      await navigate(app, jumped.id, 'remote', remote);
      assert.deepEqual(await rowNames(app, jumped.id, 'remote'), ['a dir', 'sub', 'b.txt']);
      // A folder up and back down through the tunnel.
      const local = path.join(app.home, 'jump-up');
      fs.mkdirSync(path.join(local, 'nested'), { recursive: true });
      fs.writeFileSync(path.join(local, 'nested', 'n.txt'), 'through the jump host');
      await watchStatuses(app, jumped.id);
      await page(
        app,
        `const t = await mod('sftp/transfers.js');
        await t.uploadLocalEntries(args[0], [{ path: args[1], name: 'jump-up', is_dir: true }], args[2]);`,
        jumped.id,
        local,
        remote,
      );
      assert.equal(await waitSeen(app, jumped.id, 'remote', /업로드 (완료|실패)/), '3개 항목 업로드 완료');
      assert.equal(fs.readFileSync(path.join(remote, 'jump-up', 'nested', 'n.txt'), 'utf8'), 'through the jump host');
      const back = path.join(app.home, 'jump-down');
      fs.mkdirSync(back);
      await page(
        app,
        `const t = await mod('sftp/transfers.js');
        await t.downloadRemoteEntriesToLocal(args[0], [{ path: args[1], name: 'jump-up', is_dir: true }], args[2]);`,
        jumped.id,
        path.join(remote, 'jump-up'),
        back,
      );
      const got = path.join(back, 'jump-up', 'nested', 'n.txt');
      await app.waitFor(() => fs.existsSync(got), { what: 'the download through the jump host' });
      assert.equal(fs.readFileSync(got, 'utf8'), 'through the jump host');
    },

    'a connection ended behind the page: the notice, and its tab closes, and the terminal shown next takes no keyboard': async (app) => {
      const toasts = await fromScratch(app);
      // The only other tab: a terminal of the same server in the same pane, shown once the SFTP
      // tab has gone.
      const terminal = await page(
        app,
        `const { state } = await mod('base/state.js');
        const { openTab } = await mod('terminal/tabs.js');
        const tabs = await mod('workspace/tabs.js');
        for (const { key } of tabs.openTabs()) tabs.closeTab(key);
        const s = state.servers.find((r) => r.id === args[0]);
        await openTab(s, { label: null, user: s.user, auth_type: s.auth_type, password: s.password, key_path: s.key_path });
        return state.activeTabId;`,
        server.id,
      );
      assert.equal(typeof terminal, 'number', 'a terminal tab is open');
      assert.match(await openSftp(app, server.id, keyLogin), /개 항목\)$/);
      // The core's own command, not the page's close: the page did not cause this end.
      await command(app, 'sftp_disconnect', { id: server.id });
      await app.waitFor(() => tabCount(app, server.id), { until: (n) => n === 0, what: 'the tab to close (its tabs)' });
      assert.equal(await lostNoticeShown(app, toasts), true);
      assert.equal(await activeKey(app), terminal);
      const owner = await page(
        app,
        `const { terminalTabs } = await mod('terminal/tab-state.js');
        // Past the frame in which a shown terminal takes the keyboard.
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        return [...terminalTabs.values()].some((t) => t.containerEl.contains(document.activeElement));`,
      );
      assert.equal(owner, false, 'no terminal took the keyboard');
      await page(app, `(await mod('workspace/tabs.js')).closeTab(args[0]);`, terminal);
    },
  },
};
