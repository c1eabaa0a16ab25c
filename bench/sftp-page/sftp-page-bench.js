// File browser benchmarks in the real window (run through bench/sftp-page/run under Xvfb):
//  1. recursive upload and download of a folder of 2,000 small files through the SFTP tab
//     (select the folder's row, press the bulk bar's transfer button, until the status line
//     reports the end), against `sftp -r` on the same sshd;
//  2. the same for one 256 MiB file;
//  3. the time from asking the tab for a folder of 10,000 entries to the rows being painted.
// Ratios above 1.0 mean the page is faster. OpenSSH runs over a connection it has already opened
// (a control master), as the tab does, and the time of the same command for a 1-byte file is
// taken off (its start-up, and a fixed wait of about 2.5 s that every `put` shows here). Prints
// figures only; nothing here is a pass/fail test.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startApp, makeHome, removeHome, ROOT } = require('../../tests/e2e/harness');

const SMALL_FILES = Number(process.env.BENCH_SMALL_FILES || 2000);
const BIG_MIB = Number(process.env.BENCH_BIG_MIB || 256);
const LIST_ENTRIES = Number(process.env.BENCH_LIST_ENTRIES || 10000);
const ROUNDS = Number(process.env.BENCH_ROUNDS || 3);
const CIPHER = 'chacha20-poly1305@openssh.com'; // what libssh2 negotiates with OpenSSH by default

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function startSshd(dir) {
  const out = execFileSync(path.join(ROOT, 'tests', 'fixtures', 'sshd', 'start-sshd'), [dir]).toString();
  return Object.fromEntries(out.trim().split('\n').map((l) => l.split(/=(.*)/s).slice(0, 2)));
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

function makeSmallTree(dir) {
  // 2,000 files of 1 to 8 KiB in 20 folders of 100, as a source tree tends to look.
  const per = 100;
  for (let i = 0; i < SMALL_FILES; i++) {
    const sub = path.join(dir, `d${String(Math.floor(i / per)).padStart(2, '0')}`);
    if (i % per === 0) fs.mkdirSync(sub, { recursive: true });
    fs.writeFileSync(path.join(sub, `f${String(i).padStart(4, '0')}.txt`), Buffer.alloc(1024 + (i * 37) % 7168, 97));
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
  const got = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    (async () => { ${body} })().then(done, (e) => done({ pageError: String(e && e.message) + ' ' + String(e && e.stack || e) }));`, ...args);
  if (got && got.pageError) throw new Error(got.pageError);
  return got;
}

// In-page helpers: the SFTP tab's parts by data-role, a wait for a status text, and a wait for
// a painted list (two animation frames after the rows exist).
const HELPERS = `
  const tab = () => document.querySelector('.sftp-container.active');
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
  await page(app, `${HELPERS}
    const { openSftpTab } = await import('/sftp/sftp-tab.js');
    const { state } = await import('/base/state.js');
    openSftpTab(state.servers.find((s) => s.id === args[0]));
    await waitFor(() => tab() && /개 항목/.test(part('remote-status').textContent), 'remote listing');
    await waitFor(() => /개 항목/.test(part('local-status').textContent), 'local listing');`, server.id);
}

async function addServer(app, sshd) {
  return page(app, `
    const { invoke } = await import('/base/bridge.js');
    const { reloadCatalogue } = await import('/catalogue/data.js');
    const server = { id: null, name: 'bench', host: '127.0.0.1', port: Number(args[0]), user: args[1],
      auth_type: 'key', password: null, key_path: args[2], group_id: null, tunnel_enabled: false,
      tunnel_host: null, tunnel_port: null, tunnel_user: null, tunnel_auth_type: null,
      tunnel_password: null, tunnel_key_path: null };
    await invoke('db_add_server', { server });
    await reloadCatalogue();
    const { state } = await import('/base/state.js');
    return state.servers.find((s) => s.name === 'bench');`, sshd.PORT, sshd.USER, sshd.KEY_ED25519);
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'skelvane-bench-sftp-page-'));
  fs.chmodSync(work, 0o755); // the sshd reads authorized_keys as the test user
  const sshd = startSshd(path.join(work, 'sshd'));
  const acct = account(sshd.USER);
  const remoteRoot = path.join(acct.home, `skelvane-page-bench-${process.pid}`);
  const home = makeHome();
  let app;
  try {
    const localRoot = path.join(home.HOME, 'bench');
    const downloads = path.join(home.HOME, 'Downloads');
    fs.mkdirSync(downloads, { recursive: true });
    fs.mkdirSync(path.join(localRoot, 'up'), { recursive: true });
    makeSmallTree(path.join(localRoot, 'up', 'small'));
    makeBigFile(path.join(localRoot, 'up', 'big.bin'));
    fs.mkdirSync(path.join(remoteRoot, 'many'), { recursive: true });
    for (let i = 0; i < LIST_ENTRIES; i++) fs.writeFileSync(path.join(remoteRoot, 'many', `entry-${String(i).padStart(5, '0')}.txt`), '');
    fs.mkdirSync(path.join(remoteRoot, 'down'));
    makeSmallTree(path.join(remoteRoot, 'down', 'small'));
    fs.copyFileSync(path.join(localRoot, 'up', 'big.bin'), path.join(remoteRoot, 'down', 'big.bin'));
    fs.mkdirSync(path.join(remoteRoot, 'up'));
    chownTree(remoteRoot, acct.uid, acct.gid);

    const config = path.join(work, 'ssh_config');
    fs.writeFileSync(config, `Host *\n  IdentityFile ${sshd.KEY_ED25519}\n  UserKnownHostsFile ${path.join(work, 'known_hosts')}\n` +
      `  StrictHostKeyChecking accept-new\n  Ciphers ${CIPHER}\n  BatchMode yes\n`);
    const control = path.join(work, 'control.sock');
    execFileSync('ssh', ['-F', config, '-p', sshd.PORT, '-M', '-S', control, '-o', 'ControlPersist=3600', '-N', '-f',
      `${sshd.USER}@127.0.0.1`]);
    const sftpArgs = ['-q', '-F', config, '-o', `ControlPath=${control}`, '-o', 'ControlMaster=no', '-P', sshd.PORT,
      `${sshd.USER}@127.0.0.1`];
    const ref = path.join(work, 'ref');
    const tiny = path.join(work, 'tiny');
    fs.writeFileSync(tiny, 'x');
    const setupUp = median(Array.from({ length: 3 }, () => openssh(sftpArgs, [`put ${tiny} ${remoteRoot}/tiny`], work)));
    const setupDown = median(Array.from({ length: 3 }, () => openssh(sftpArgs, [`get ${remoteRoot}/tiny ${tiny}.got`], work)));
    const theirs = { upSmall: [], downSmall: [], upBig: [], downBig: [] };
    const ours = { upSmall: [], downSmall: [], upBig: [], downBig: [] };

    app = await startApp({ home });
    const server = await addServer(app, sshd);
    await openTab(app, server);

    const clean = (dir) => { fs.rmSync(dir, { recursive: true, force: true }); };
    for (let round = 0; round < ROUNDS; round++) {
      // OpenSSH first, then the page, on the same trees.
      clean(path.join(remoteRoot, 'up', 'small'));
      theirs.upSmall.push(openssh(sftpArgs, [`put -r ${path.join(localRoot, 'up', 'small')} ${remoteRoot}/up/small`], work) - setupUp);
      theirs.upBig.push(openssh(sftpArgs, [`put ${path.join(localRoot, 'up', 'big.bin')} ${remoteRoot}/up/big.bin`], work) - setupUp);
      clean(ref);
      fs.mkdirSync(ref);
      theirs.downSmall.push(openssh(sftpArgs, [`get -r ${remoteRoot}/down/small ${ref}/small`], work) - setupDown);
      theirs.downBig.push(openssh(sftpArgs, [`get ${remoteRoot}/down/big.bin ${ref}/big.bin`], work) - setupDown);

      clean(path.join(remoteRoot, 'up', 'small'));
      fs.rmSync(path.join(remoteRoot, 'up', 'big.bin'), { force: true });
      clean(path.join(downloads, 'small'));
      fs.rmSync(path.join(downloads, 'big.bin'), { force: true });
      const times = await page(app, `${HELPERS}
        const [localUp, remoteUp, remoteDown, files] = args;
        const out = {};
        await navigateTo('local-file-list', localUp);
        await navigateTo('remote-file-list', remoteUp);
        out.upSmall = await transfer('local-file-list', 'local-bulk', 'remote-status', 'small', '개 항목 업로드 완료');
        out.upBig = await transfer('local-file-list', 'local-bulk', 'remote-status', 'big.bin', '개 항목 업로드 완료');
        await navigateTo('remote-file-list', remoteDown);
        out.downSmall = await transfer('remote-file-list', 'remote-bulk', 'remote-status', 'small', '개 항목 다운로드 완료');
        out.downBig = await transfer('remote-file-list', 'remote-bulk', 'remote-status', 'big.bin', '개 항목 다운로드 완료');
        return out;`, path.join(localRoot, 'up'), `${remoteRoot}/up`, `${remoteRoot}/down`, SMALL_FILES);
      for (const k of Object.keys(ours)) ours[k].push(times[k]);
    }

    // What the same files cost without the page: a bare loop of the transfer command, each file
    // waiting for its finished event, as the page does.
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
        if (!p.ok) throw new Error(p.error);
      }
      stop();
      return (performance.now() - start) / 1000;`;
    const bareUp = (pairs, round) => page(app, BARE, 'sftp_upload_file_async', 'uploadId', 'sftp-upload-finished', pairs, 1e9 + round * 1e6);
    const bareDown = (pairs, round) => page(app, BARE, 'sftp_download_to_async', 'downloadId', 'sftp-download-finished', pairs, 1e9 + round * 1e6);
    const mine = (dir) => { fs.mkdirSync(dir, { recursive: true }); fs.chownSync(dir, acct.uid, acct.gid); };
    const bare = { upSmall: [], downSmall: [], upBig: [], downBig: [] };
    for (let round = 0; round < ROUNDS; round++) {
      clean(path.join(remoteRoot, 'bare'));
      clean(path.join(work, 'bare'));
      mine(path.join(remoteRoot, 'bare'));
      const up = [];
      const down = [];
      for (const d of fs.readdirSync(path.join(localRoot, 'up', 'small'))) {
        mine(path.join(remoteRoot, 'bare', d));
        fs.mkdirSync(path.join(work, 'bare', d), { recursive: true });
        for (const f of fs.readdirSync(path.join(localRoot, 'up', 'small', d))) {
          up.push([path.join(localRoot, 'up', 'small', d, f), `${remoteRoot}/bare/${d}/${f}`]);
          down.push([`${remoteRoot}/down/small/${d}/${f}`, path.join(work, 'bare', d, f)]);
        }
      }
      bare.upSmall.push(await bareUp(up, round));
      bare.downSmall.push(await bareDown(down, round));
      bare.upBig.push(await bareUp([[path.join(localRoot, 'up', 'big.bin'), `${remoteRoot}/bare/big.bin`]], round));
      bare.downBig.push(await bareDown([[`${remoteRoot}/down/big.bin`, path.join(work, 'bare', 'big.bin')]], round));
    }

    // The tab's listing (request, rows built, painted) beside the bare sftp_list round trip.
    const listTimes = [];
    const coreTimes = [];
    const laidOutTimes = [];
    for (let round = 0; round < ROUNDS + 1; round++) {
      const t = await page(app, `${HELPERS}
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
        return { core, laidOut, tab: (performance.now() - start) / 1000 };`, `${remoteRoot}/many`, remoteRoot, LIST_ENTRIES);
      listTimes.push(t.tab);
      coreTimes.push(t.core);
      laidOutTimes.push(t.laidOut);
    }

    const smallMB = SMALL_FILES === 0 ? 0 : fs.readdirSync(path.join(localRoot, 'up', 'small'))
      .reduce((sum, d) => sum + fs.readdirSync(path.join(localRoot, 'up', 'small', d))
        .reduce((s, f) => s + fs.statSync(path.join(localRoot, 'up', 'small', d, f)).size, 0), 0) / 1e6;
    const load = os.loadavg().map((x) => x.toFixed(2)).join(' ');
    console.log(`File browser against OpenSSH sftp on loopback, cipher ${CIPHER}, median of ${ROUNDS} ` +
      `(OpenSSH's 1-byte put ${(setupUp * 1000).toFixed(0)} ms and get ${(setupDown * 1000).toFixed(0)} ms taken off); ` +
      `load average at the end ${load} on ${os.cpus().length} CPUs`);
    console.log(`${'row'.padEnd(44)} ${'page'.padStart(10)} ${'sftp -r'.padStart(10)} ${'ratio'.padStart(7)}`);
    const row = (name, a, b) => console.log(`${name.padEnd(44)} ${(a.toFixed(2) + ' s').padStart(10)} ` +
      `${(b.toFixed(2) + ' s').padStart(10)} ${(b / a).toFixed(2).padStart(6)}x`);
    row(`upload ${SMALL_FILES} small files (${smallMB.toFixed(1)} MB)`, median(ours.upSmall), median(theirs.upSmall));
    row('  the same files, bare command loop', median(bare.upSmall), median(theirs.upSmall));
    row(`download ${SMALL_FILES} small files`, median(ours.downSmall), median(theirs.downSmall));
    row('  the same files, bare command loop', median(bare.downSmall), median(theirs.downSmall));
    row(`upload one ${BIG_MIB} MiB file`, median(ours.upBig), median(theirs.upBig));
    row('  the same file, bare command', median(bare.upBig), median(theirs.upBig));
    row(`download one ${BIG_MIB} MiB file`, median(ours.downBig), median(theirs.downBig));
    row('  the same file, bare command', median(bare.downBig), median(theirs.downBig));
    const firstList = coreTimes.shift();
    listTimes.shift();
    laidOutTimes.shift();
    const ms = (xs) => `${(median(xs) * 1000).toFixed(0)} ms`;
    console.log(`list ${LIST_ENTRIES} entries in the tab: ${ms(laidOutTimes)} from the request to the rows laid out, ` +
      `${ms(listTimes)} to the second frame after; sftp_list alone ${ms(coreTimes)} ` +
      `(the first one, with the owner look-up: ${(firstList * 1000).toFixed(0)} ms)`);
  } finally {
    if (app) await app.close().catch(() => {});
    try { execFileSync('ssh', ['-S', path.join(work, 'control.sock'), '-O', 'exit', 'x'], { stdio: 'ignore' }); } catch (_) { /* not started */ }
    try { process.kill(Number(sshd.PID)); } catch (_) { /* already gone */ }
    fs.rmSync(remoteRoot, { recursive: true, force: true });
    await removeHome(home.HOME);
    fs.rmSync(work, { recursive: true, force: true });
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
