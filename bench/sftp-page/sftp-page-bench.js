// File browser benchmarks in the real window (run through bench/sftp-page/run under Xvfb):
//  1. recursive upload and download of a folder of 2,000 small files through the SFTP tab
//     (select the folder's row, press the bulk bar's transfer button, until the status line
//     reports the end), against `sftp -r` on the same sshd; beside it the same files moved by a
//     bare loop of the transfer commands, one file at a time, each waiting for its finished event
//     as the page does: through the window's bridge (the page's share shows against it), and
//     through skelvane-console (the core alone);
//  2. the same for one 256 MiB file;
//  both on loopback and through bench/link_relay with 20 ms each way (the 20 ms rows have
//  rounds of their own, BENCH_LINK_ROUNDS, default 1; BENCH_LINK_FILES small files, default as
//  many as on loopback); the parts compared run one after the other in each round, in an order
//  that turns round by round;
//  3. the time from asking the tab for a folder of 10,000 entries to the rows being painted.
// Ratios above 1.0 mean Skelvane is faster. OpenSSH runs over a connection it has already opened
// (a control master), as the tab does, and the time of the same command for a 1-byte file is
// taken off (its start-up, and a fixed wait of about 2.5 s that every `put` shows here). Prints
// figures only; nothing here is a pass/fail test. The load average is printed at the start and
// at the end: the machine may be shared.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawn } = require('node:child_process');
const { startApp, makeHome, removeHome, ROOT } = require('../../tests/e2e/harness');
const { serverRecord } = require('../../tests/e2e/ui');

const SMALL_FILES = Number(process.env.BENCH_SMALL_FILES || 2000);
const LINK_FILES = Number(process.env.BENCH_LINK_FILES || SMALL_FILES);
const BIG_MIB = Number(process.env.BENCH_BIG_MIB || 256);
const LIST_ENTRIES = Number(process.env.BENCH_LIST_ENTRIES || 10000);
const ROUNDS = Number(process.env.BENCH_ROUNDS || 3);
const LINK_ROUNDS = Number(process.env.BENCH_LINK_ROUNDS || 1);
const ONE_WAY_MS = 20;
const LINK_RATE_MB_S = 100;
const CIPHER = 'chacha20-poly1305@openssh.com'; // what libssh2 negotiates with OpenSSH by default
const BUILD = process.env.SKELVANE_BIN
  ? path.dirname(path.resolve(process.env.SKELVANE_BIN))
  : path.resolve(process.env.SKELVANE_BUILD_DIR || path.join(ROOT, 'build'));
const load = () =>
  os
    .loadavg()
    .map((x) => x.toFixed(2))
    .join(' ');

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

function startSshd(dir) {
  const out = execFileSync(path.join(ROOT, 'tests', 'fixtures', 'sshd', 'start-sshd'), [dir]).toString();
  return Object.fromEntries(
    out
      .trim()
      .split('\n')
      .map((l) => l.split(/=(.*)/s).slice(0, 2)),
  );
}

// The test account's uid and gid and home, from the password database.
function account(user) {
  const line = execFileSync('getent', ['passwd', user]).toString().trim().split(':');
  return { uid: Number(line[2]), gid: Number(line[3]), home: line[5] };
}

function chownTree(dir, uid, gid) {
  fs.chownSync(dir, uid, gid);
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) chownTree(p, uid, gid);
    else fs.chownSync(p, uid, gid);
  }
}

function makeSmallTree(dir, count) {
  // 2,000 files of 1 to 8 KiB in 20 folders of 100, as a source tree tends to look.
  const per = 100;
  for (let i = 0; i < count; i++) {
    const sub = path.join(dir, `d${String(Math.floor(i / per)).padStart(2, '0')}`);
    if (i % per === 0) fs.mkdirSync(sub, { recursive: true });
    fs.writeFileSync(path.join(sub, `f${String(i).padStart(4, '0')}.txt`), Buffer.alloc(1024 + ((i * 37) % 7168), 97));
  }
}

function makeBigFile(file) {
  const fd = fs.openSync(file, 'w');
  const block = require('node:crypto').randomBytes(1 << 20);
  for (let i = 0; i < BIG_MIB; i++) fs.writeSync(fd, block);
  fs.closeSync(fd);
}

// Seconds an `sftp` batch takes (the caller takes off the time of the same batch for a tiny file).
function openssh(sftpArgs, lines, work) {
  const batch = path.join(work, 'batch');
  fs.writeFileSync(batch, `${lines.join('\n')}\n`);
  const start = process.hrtime.bigint();
  execFileSync('sftp', [...sftpArgs.slice(0, -1), '-b', batch, sftpArgs[sftpArgs.length - 1]], { stdio: 'ignore' });
  return Number(process.hrtime.bigint() - start) / 1e9;
}

// Runs an async function body in the page with `arguments` and no time-out of WebDriver's own.
async function page(app, body, ...args) {
  await app.driver.manage().setTimeouts({ script: 1800000 });
  const got = await app.driver.executeAsyncScript(
    `
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    (async () => { ${body} })().then(done, (e) => done({ pageError: String(e && e.message) + ' ' + String(e && e.stack || e) }));`,
    ...args,
  );
  if (got && got.pageError) throw new Error(got.pageError);
  return got;
}

// In-page helpers: the SFTP tab's parts by data-role, a wait for a status text, and a wait for
// a painted list (two animation frames after the rows exist).
const HELPERS = `
  const tab = () => document.querySelector('.sftp-container[data-server-id="' + window.__benchServer + '"]');
  const part = (role) => tab().querySelector('[data-role="' + role + '"]');
  const statuses = () => ['remote-status', 'local-status'].map((r) => JSON.stringify(part(r).textContent)).join(' ');
  const waitFor = (test, what, ms = 600000) => new Promise((resolve, reject) => {
    const end = performance.now() + ms;
    const poll = () => {
      let v; try { v = test(); } catch (_) { v = null; }
      if (v) resolve(v);
      else if (performance.now() > end) reject(new Error('timed out: ' + what + '; status lines ' + statuses()));
      else setTimeout(poll, 5);
    };
    poll();
  });
  const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const rowNamed = (role, name) => [...part(role).querySelectorAll('.sftp-file-row')]
    .find((r) => r.querySelector('.sftp-file-label').textContent === name);
  // Lists a folder in a pane and waits for its own listing (the status names the folder).
  const navigateTo = async (role, folder) => {
    const { sftpNavigate, localNavigate } = await import('/sftp/file-pane.js');
    const id = Number(tab().dataset.serverId);
    const status = role === 'remote-file-list' ? 'remote-status' : 'local-status';
    if (role === 'remote-file-list') sftpNavigate(id, folder); else localNavigate(id, folder);
    await waitFor(() => {
      const text = part(status).textContent;
      return text.startsWith(folder + '  (') && text.endsWith('개 항목)');
    }, 'listing ' + folder);
  };
  // Selects the row and presses the bulk bar's transfer button; seconds until the status says done.
  const transfer = async (listRole, bulkRole, statusRole, name, doneText) => {
    const row = rowNamed(listRole, name);
    row.click();
    const button = await waitFor(() => part(bulkRole).querySelector('.sftp-bulk-transfer'), 'bulk bar');
    part(statusRole).textContent = '';
    // Every text the status line shows: the end's text can be replaced by the new listing
    // before a poll would see it.
    let end = null;
    let took = 0;
    const seen = new MutationObserver(() => {
      const text = part(statusRole).textContent;
      if (!end && (text.includes(doneText) || /실패|선택하세요/.test(text))) {
        end = text;
        took = (performance.now() - start) / 1000;
      }
    });
    seen.observe(part(statusRole), { childList: true, characterData: true, subtree: true });
    const start = performance.now();
    button.click();
    await waitFor(() => end, doneText);
    seen.disconnect();
    if (/실패|선택하세요/.test(end)) throw new Error(end);
    // An upload lists its folder again afterwards; the next transfer would queue behind that.
    if (doneText.includes('업로드')) await waitFor(() => part(statusRole).textContent.endsWith('개 항목)'), 'the new listing');
    return took;
  };`;

async function openTab(app, server) {
  await page(
    app,
    `window.__benchServer = args[0];
    ${HELPERS}
    const { openSftpTab } = await import('/sftp/sftp-tab.js');
    const { state } = await import('/base/state.js');
    openSftpTab(state.servers.find((s) => s.id === args[0]));
    await waitFor(() => tab() && /개 항목/.test(part('remote-status').textContent), 'remote listing');
    await waitFor(() => /개 항목/.test(part('local-status').textContent), 'local listing');`,
    server.id,
  );
}

// Shows the server's tab; the helpers above act on it from then on.
const useTab = (app, server) =>
  page(
    app,
    `
  window.__benchServer = args[0];
  (await import('/workspace/tabs.js')).activateTab('s:' + args[0]);`,
    server.id,
  );

async function addServer(app, sshd, name, port) {
  return page(
    app,
    `
    const { invoke } = await import('/base/bridge.js');
    const { reloadCatalogue } = await import('/catalogue/data.js');
    await invoke('db_add_server', { server: args[0] });
    await reloadCatalogue();
    const { state } = await import('/base/state.js');
    return state.servers.find((s) => s.name === args[0].name);`,
    serverRecord({ name, host: '127.0.0.1', port: Number(port), user: sshd.USER, auth_type: 'key', key_path: sshd.KEY_ED25519 }),
  );
}

// bench/link_relay to `port`: ONE_WAY_MS each way, LINK_RATE_MB_S.
function startRelay(port) {
  const relay = path.join(BUILD, 'bench', 'link_relay');
  if (!fs.existsSync(relay)) throw new Error(`${relay} is missing (build the link_relay target)`);
  const proc = spawn(relay, [String(port), String(ONE_WAY_MS), String(LINK_RATE_MB_S)], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let text = '';
    proc.stdout.on('data', (d) => {
      text += d;
      const m = /PORT=(\d+)/.exec(text);
      if (m) resolve({ port: m[1], close: () => proc.stdin.end() });
    });
    proc.on('exit', () => reject(new Error('link_relay ended')));
  });
}

// skelvane-console with a home of its own: the core's commands without the window.
class Core {
  constructor(home) {
    const env = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, '.local/share'), XDG_CONFIG_HOME: path.join(home, '.config') };
    this.proc = spawn(path.join(BUILD, 'skelvane-console'), [], { env, cwd: home, stdio: ['pipe', 'pipe', 'inherit'] });
    this.line = 0;
    this.replies = new Map();
    this.finished = new Map();
    let buffer = '';
    this.proc.stdout.on('data', (d) => {
      buffer += d;
      let at;
      while ((at = buffer.indexOf('\n')) >= 0) {
        const parts = buffer.slice(0, at).split('\t');
        buffer = buffer.slice(at + 1);
        if (parts[0] === 'reply') {
          const settle = this.replies.get(Number(parts[1]));
          this.replies.delete(Number(parts[1]));
          if (settle) settle(parts[2] === 'ok' ? null : parts[3]);
        } else if (parts[0] === 'event' && parts[1].endsWith('-finished')) {
          const payload = JSON.parse(parts[2]);
          const settle = this.finished.get(payload.uploadId ?? payload.downloadId);
          if (settle) settle(payload);
        }
      }
    });
  }

  call(name, args) {
    const line = ++this.line;
    return new Promise((resolve, reject) => {
      this.replies.set(line, (error) => (error ? reject(new Error(`${name}: ${error}`)) : resolve()));
      this.proc.stdin.write(`${name}\t${JSON.stringify(args)}\n`);
    });
  }

  // The bare loop: each file's command, then its finished event, then the next.
  async loop(serverId, up, pairs, firstId) {
    const start = process.hrtime.bigint();
    let transferId = firstId;
    for (const [from, to] of pairs) {
      transferId++;
      const done = new Promise((resolve) => this.finished.set(transferId, resolve));
      if (up) await this.call('sftp_upload_file_async', { id: serverId, uploadId: transferId, localPath: from, remotePath: to });
      else await this.call('sftp_download_to_async', { id: serverId, downloadId: transferId, remotePath: from, localPath: to });
      const p = await done;
      this.finished.delete(transferId);
      if (!p.ok) throw new Error(p.error);
    }
    return Number(process.hrtime.bigint() - start) / 1e9;
  }

  close() {
    this.proc.stdin.end();
  }
}

// Runs `fns` one after the other, starting at `first` and going round.
async function turning(first, fns) {
  for (let i = 0; i < fns.length; i++) await fns[(first + i) % fns.length]();
}

async function main() {
  const loadAtStart = load();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'skelvane-bench-sftp-page-'));
  fs.chmodSync(work, 0o755); // the sshd reads authorized_keys as the test user
  const sshd = startSshd(path.join(work, 'sshd'));
  const acct = account(sshd.USER);
  const remoteRoot = path.join(acct.home, `skelvane-page-bench-${process.pid}`);
  const home = makeHome();
  const relays = [];
  const controls = [];
  let app;
  let core;
  try {
    const localRoot = path.join(home.HOME, 'bench');
    const downloads = path.join(home.HOME, 'Downloads');
    fs.mkdirSync(downloads, { recursive: true });
    const links = [
      { name: 'loopback', files: SMALL_FILES, rounds: ROUNDS },
      { name: `${ONE_WAY_MS} ms each way`, files: LINK_FILES, rounds: LINK_ROUNDS },
    ].filter((l) => l.rounds > 0);
    // Each link has its own trees (the link may move fewer small files).
    for (const [i, link] of links.entries()) {
      link.key = `l${i}`;
      link.local = path.join(localRoot, link.key);
      link.remote = path.join(remoteRoot, link.key);
      fs.mkdirSync(path.join(link.local, 'up'), { recursive: true });
      makeSmallTree(path.join(link.local, 'up', 'small'), link.files);
      if (i === 0) makeBigFile(path.join(link.local, 'up', 'big.bin'));
      else fs.linkSync(path.join(links[0].local, 'up', 'big.bin'), path.join(link.local, 'up', 'big.bin'));
      fs.mkdirSync(path.join(link.remote, 'down'), { recursive: true });
      makeSmallTree(path.join(link.remote, 'down', 'small'), link.files);
      fs.copyFileSync(path.join(link.local, 'up', 'big.bin'), path.join(link.remote, 'down', 'big.bin'));
      fs.mkdirSync(path.join(link.remote, 'up'));
    }
    fs.mkdirSync(path.join(remoteRoot, 'many'), { recursive: true });
    for (let i = 0; i < LIST_ENTRIES; i++) fs.writeFileSync(path.join(remoteRoot, 'many', `entry-${String(i).padStart(5, '0')}.txt`), '');
    chownTree(remoteRoot, acct.uid, acct.gid);

    const config = path.join(work, 'ssh_config');
    fs.writeFileSync(
      config,
      `Host *\n  IdentityFile ${sshd.KEY_ED25519}\n  UserKnownHostsFile ${path.join(work, 'known_hosts')}\n` +
        `  StrictHostKeyChecking accept-new\n  Ciphers ${CIPHER}\n  BatchMode yes\n`,
    );
    const tiny = path.join(work, 'tiny');
    fs.writeFileSync(tiny, 'x');
    fs.writeFileSync(path.join(remoteRoot, 'tiny'), 'x');
    fs.chownSync(path.join(remoteRoot, 'tiny'), acct.uid, acct.gid);
    for (const [i, link] of links.entries()) {
      if (i === 0) {
        link.port = sshd.PORT;
      } else {
        const relay = await startRelay(sshd.PORT);
        relays.push(relay);
        link.port = relay.port;
      }
      const control = path.join(work, `control-${link.key}.sock`);
      execFileSync('ssh', [
        '-F',
        config,
        '-p',
        link.port,
        '-M',
        '-S',
        control,
        '-o',
        'ControlPersist=3600',
        '-N',
        '-f',
        `${sshd.USER}@127.0.0.1`,
      ]);
      controls.push(control);
      link.sftpArgs = [
        '-q',
        '-F',
        config,
        '-o',
        `ControlPath=${control}`,
        '-o',
        'ControlMaster=no',
        '-P',
        link.port,
        `${sshd.USER}@127.0.0.1`,
      ];
      link.setupUp = median(Array.from({ length: 3 }, () => openssh(link.sftpArgs, [`put ${tiny} ${remoteRoot}/tiny-up`], work)));
      link.setupDown = median(Array.from({ length: 3 }, () => openssh(link.sftpArgs, [`get ${remoteRoot}/tiny ${tiny}.got`], work)));
      link.times = {};
      for (const who of ['theirs', 'page', 'window', 'core']) {
        link.times[who] = { upSmall: [], downSmall: [], upBig: [], downBig: [] };
      }
    }

    app = await startApp({ home });
    const coreHome = path.join(work, 'core-home');
    fs.mkdirSync(coreHome);
    core = new Core(coreHome);
    for (const [i, link] of links.entries()) {
      link.server = await addServer(app, sshd, `bench-${link.key}`, link.port);
      await openTab(app, link.server);
      link.coreId = 100 + i;
      await core.call('sftp_connect', {
        id: link.coreId,
        host: '127.0.0.1',
        port: Number(link.port),
        user: sshd.USER,
        authType: 'key',
        keyPath: sshd.KEY_ED25519,
        tunnelEnabled: false,
      });
    }

    const clean = (dir) => {
      fs.rmSync(dir, { recursive: true, force: true });
    };
    const mine = (dir) => {
      fs.mkdirSync(dir, { recursive: true });
      fs.chownSync(dir, acct.uid, acct.gid);
    };
    // What the bare loops move: every small file into a folder of the same tree shape, and the
    // big file, each way.
    const barePairs = (link, target, localTarget) => {
      const up = [];
      const down = [];
      clean(path.join(link.remote, target));
      clean(localTarget);
      mine(path.join(link.remote, target));
      for (const d of fs.readdirSync(path.join(link.local, 'up', 'small'))) {
        mine(path.join(link.remote, target, d));
        fs.mkdirSync(path.join(localTarget, d), { recursive: true });
        for (const f of fs.readdirSync(path.join(link.local, 'up', 'small', d))) {
          up.push([path.join(link.local, 'up', 'small', d, f), `${link.remote}/${target}/${d}/${f}`]);
          down.push([`${link.remote}/down/small/${d}/${f}`, path.join(localTarget, d, f)]);
        }
      }
      return {
        up,
        down,
        bigUp: [[path.join(link.local, 'up', 'big.bin'), `${link.remote}/${target}/big.bin`]],
        bigDown: [[`${link.remote}/down/big.bin`, path.join(localTarget, 'big.bin')]],
      };
    };
    const BARE = `${HELPERS}
      const [command, key, event, pairs, first] = args;
      const { invoke, listen } = await import('/base/bridge.js');
      const id = Number(tab().dataset.serverId);
      const waiting = new Map();
      const stop = listen(event, (e) => { const w = waiting.get(e.payload[key]); if (w) w(e.payload); });
      const start = performance.now();
      let n = first;
      for (const [from, to] of pairs) {
        const transferId = ++n;
        const done = new Promise((r) => waiting.set(transferId, r));
        const a = command === 'sftp_upload_file_async' ? { localPath: from, remotePath: to } : { remotePath: from, localPath: to };
        await invoke(command, { id, [key]: transferId, ...a });
        const p = await done;
        waiting.delete(transferId);
        if (!p.ok) throw new Error(p.error);
      }
      stop();
      return (performance.now() - start) / 1000;`;
    let transferIds = 1e9;
    const windowLoop = (up, pairs) => {
      transferIds += 1e6;
      return up
        ? page(app, BARE, 'sftp_upload_file_async', 'uploadId', 'sftp-upload-finished', pairs, transferIds)
        : page(app, BARE, 'sftp_download_to_async', 'downloadId', 'sftp-download-finished', pairs, transferIds);
    };

    let round = 0;
    const maxRounds = Math.max(...links.map((l) => l.rounds));
    for (let r = 0; r < maxRounds; r++) {
      for (const link of links) {
        if (r >= link.rounds) continue;
        const t = link.times;
        await useTab(app, link.server);
        const parts = [
          async () => {
            // OpenSSH
            clean(path.join(link.remote, 'up', 'small'));
            t.theirs.upSmall.push(
              openssh(link.sftpArgs, [`put -r ${path.join(link.local, 'up', 'small')} ${link.remote}/up/small`], work) - link.setupUp,
            );
            t.theirs.upBig.push(
              openssh(link.sftpArgs, [`put ${path.join(link.local, 'up', 'big.bin')} ${link.remote}/up/big.bin`], work) - link.setupUp,
            );
            const ref = path.join(work, 'ref');
            clean(ref);
            fs.mkdirSync(ref);
            t.theirs.downSmall.push(openssh(link.sftpArgs, [`get -r ${link.remote}/down/small ${ref}/small`], work) - link.setupDown);
            t.theirs.downBig.push(openssh(link.sftpArgs, [`get ${link.remote}/down/big.bin ${ref}/big.bin`], work) - link.setupDown);
          },
          async () => {
            // the page
            clean(path.join(link.remote, 'up', 'small'));
            fs.rmSync(path.join(link.remote, 'up', 'big.bin'), { force: true });
            clean(path.join(downloads, 'small'));
            fs.rmSync(path.join(downloads, 'big.bin'), { force: true });
            const times = await page(
              app,
              `${HELPERS}
              const [localUp, remoteUp, remoteDown] = args;
              const out = {};
              await navigateTo('local-file-list', localUp);
              await navigateTo('remote-file-list', remoteUp);
              out.upSmall = await transfer('local-file-list', 'local-bulk', 'remote-status', 'small', '개 항목 업로드 완료');
              out.upBig = await transfer('local-file-list', 'local-bulk', 'remote-status', 'big.bin', '개 항목 업로드 완료');
              await navigateTo('remote-file-list', remoteDown);
              out.downSmall = await transfer('remote-file-list', 'remote-bulk', 'remote-status', 'small', '개 항목 다운로드 완료');
              out.downBig = await transfer('remote-file-list', 'remote-bulk', 'remote-status', 'big.bin', '개 항목 다운로드 완료');
              return out;`,
              path.join(link.local, 'up'),
              `${link.remote}/up`,
              `${link.remote}/down`,
            );
            for (const k of Object.keys(times)) t.page[k].push(times[k]);
          },
          async () => {
            // the bare loop through the window's bridge
            const pairs = barePairs(link, 'bare', path.join(work, 'bare'));
            t.window.upSmall.push(await windowLoop(true, pairs.up));
            t.window.downSmall.push(await windowLoop(false, pairs.down));
            t.window.upBig.push(await windowLoop(true, pairs.bigUp));
            t.window.downBig.push(await windowLoop(false, pairs.bigDown));
          },
          async () => {
            // the same loop through skelvane-console
            const pairs = barePairs(link, 'core', path.join(work, 'core'));
            t.core.upSmall.push(await core.loop(link.coreId, true, pairs.up, (transferIds += 1e6)));
            t.core.downSmall.push(await core.loop(link.coreId, false, pairs.down, (transferIds += 1e6)));
            t.core.upBig.push(await core.loop(link.coreId, true, pairs.bigUp, (transferIds += 1e6)));
            t.core.downBig.push(await core.loop(link.coreId, false, pairs.bigDown, (transferIds += 1e6)));
          },
        ];
        await turning(round++ % parts.length, parts);
      }
    }

    // The tab's listing (request, rows built, painted) beside the bare sftp_list round trip.
    await useTab(app, links[0].server);
    const listTimes = [];
    const coreTimes = [];
    const laidOutTimes = [];
    for (let r = 0; r < ROUNDS + 1; r++) {
      const t = await page(
        app,
        `${HELPERS}
        await navigateTo('remote-file-list', args[1]);
        const { sftpNavigate } = await import('/sftp/file-pane.js');
        const { invoke } = await import('/base/bridge.js');
        const id = Number(tab().dataset.serverId);
        let start = performance.now();
        await invoke('sftp_list', { id, path: args[0] });
        const core = (performance.now() - start) / 1000;
        start = performance.now();
        sftpNavigate(id, args[0]);
        await waitFor(() => part('remote-status').textContent.endsWith('(' + args[2] + '개 항목)') &&
          part('remote-file-list').querySelector('.sftp-file-row'), 'rows');
        void part('remote-file-list').offsetHeight;
        const laidOut = (performance.now() - start) / 1000;
        await painted();
        return { core, laidOut, tab: (performance.now() - start) / 1000 };`,
        `${remoteRoot}/many`,
        remoteRoot,
        LIST_ENTRIES,
      );
      listTimes.push(t.tab);
      coreTimes.push(t.core);
      laidOutTimes.push(t.laidOut);
    }

    const mb = (dir) =>
      fs
        .readdirSync(dir)
        .reduce((sum, d) => sum + fs.readdirSync(path.join(dir, d)).reduce((x, f) => x + fs.statSync(path.join(dir, d, f)).size, 0), 0) /
      1e6;
    console.log(
      `File browser against OpenSSH sftp -r on the same sshd, cipher ${CIPHER}; median of ${ROUNDS} rounds on ` +
        `loopback and ${LINK_ROUNDS} through bench/link_relay (${ONE_WAY_MS} ms each way, ${LINK_RATE_MB_S} MB/s); ` +
        `OpenSSH's 1-byte put and get taken off; load average at the start ${loadAtStart}, at the end ${load()} on ${os.cpus().length} CPUs`,
    );
    console.log(
      'page: the SFTP tab (bulk bar, status line); window loop: the transfer commands one file at a time, each ' +
        "waiting for its finished event, through the window's bridge; core loop: the same through skelvane-console",
    );
    const w = [26, 36];
    console.log(
      `${'link'.padEnd(w[0])}${'transfer'.padEnd(w[1])}${['page', 'window loop', 'core loop', 'sftp -r'].map((h) => h.padStart(12)).join('')}` +
        `${['page', 'window', 'core'].map((h) => h.padStart(8)).join('')}`,
    );
    for (const link of links) {
      const small = `${link.files} small files (${mb(path.join(link.local, 'up', 'small')).toFixed(1)} MB)`;
      for (const [key, what] of [
        ['upSmall', `upload ${small}`],
        ['downSmall', `download ${small}`],
        ['upBig', `upload one ${BIG_MIB} MiB file`],
        ['downBig', `download one ${BIG_MIB} MiB file`],
      ]) {
        const m = Object.fromEntries(['page', 'window', 'core', 'theirs'].map((who) => [who, median(link.times[who][key])]));
        console.log(
          `${link.name.padEnd(w[0])}${what.padEnd(w[1])}` +
            ['page', 'window', 'core', 'theirs'].map((who) => `${m[who].toFixed(2)} s`.padStart(12)).join('') +
            ['page', 'window', 'core'].map((who) => `${(m.theirs / m[who]).toFixed(2)}x`.padStart(8)).join(''),
        );
      }
    }
    const firstList = coreTimes.shift();
    listTimes.shift();
    laidOutTimes.shift();
    const ms = (xs) => `${(median(xs) * 1000).toFixed(0)} ms`;
    console.log(
      `list ${LIST_ENTRIES} entries in the tab: ${ms(laidOutTimes)} from the request to the rows laid out, ` +
        `${ms(listTimes)} to the second frame after; sftp_list alone ${ms(coreTimes)} ` +
        `(the first one, with the owner look-up: ${(firstList * 1000).toFixed(0)} ms)`,
    );
  } finally {
    if (core) core.close();
    if (app) await app.close().catch(() => {});
    for (const control of controls) {
      try {
        execFileSync('ssh', ['-S', control, '-O', 'exit', 'x'], { stdio: 'ignore' });
      } catch (_) {
        /* not started */
      }
    }
    for (const relay of relays) relay.close();
    try {
      process.kill(Number(sshd.PID));
    } catch (_) {
      /* already gone */
    }
    fs.rmSync(remoteRoot, { recursive: true, force: true });
    await removeHome(home.HOME);
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
