// A lying SFTP server (tests/fixtures/hostile) in the real window: a folder that lists itself, a
// folder whose listing never ends, an answer after 64 MiB of DATA nobody asked for, a channel
// closed instead of an answer, an empty name and a name over 4,096 bytes. Each download ends
// with its text and makes nothing locally (or the file, where the answer came), every other name
// is shown, and the window goes on serving the tab.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { ROOT, assert, withTimeout, HANG_STOP } = require('./harness');
const { setUpServer, programOptions, page, navigate, rowNames, resetStatuses, waitSeen, readTree } = require('./sftp-fixture');
const { rssMb, settledRssMb } = require('./terminal-helpers');

// A download plan through 2,048 levels of a folder that lists itself, or a listing of a million
// entries, from the lying server (Python, one name at a time) may take a loaded machine longer
// than a step's hang stop.
const LONG_LIE_STOP = 180000;

// The server and the folder it serves, started on first use and ended with the test process.
let started = null;
function hostileServer() {
  if (!started) {
    let printed = '';
    const ready = new Promise((resolve, reject) => {
      const root = fs.mkdtempSync(path.join(os.tmpdir(), 'skelvane-e2e-hostile-'));
      const child = spawn('/usr/bin/python3', [path.join(ROOT, 'tests', 'fixtures', 'hostile', 'hostile-sftpd'), root], {
        stdio: ['pipe', 'pipe', 'inherit'],
      });
      process.on('exit', () => {
        child.kill();
        fs.rmSync(root, { recursive: true, force: true });
      });
      child.stdout.on('data', (chunk) => {
        printed += chunk;
        if (!printed.includes('READY\n')) return;
        const ports = Object.fromEntries([...printed.matchAll(/^(\w+)=(\d+)$/gm)].map((m) => [m[1].toLowerCase(), Number(m[2])]));
        resolve({ root, ports });
      });
      child.on('exit', (code) => reject(new Error(`hostile-sftpd ended (${code}) before READY: ${printed}`)));
    });
    started = withTimeout(ready, HANG_STOP, 'hostile-sftpd to print READY').catch((e) => {
      throw new Error(`${e.message}; it printed: ${JSON.stringify(printed)}`);
    });
  }
  return started;
}

let id;
let H; // the served folder
let L; // the local folder shown in the tab's local pane

async function setUp(app) {
  const server = await hostileServer();
  H = server.root;
  ({ id, local: L } = await setUpServer(app, {
    folder: 'hostile',
    fields: { name: 'sftp-hostile', port: server.ports.sftp, user: 'u', password: 'p' },
    tab: true,
  }));
}

function make(base, tree) {
  for (const [name, value] of Object.entries(tree)) {
    const p = path.join(base, name);
    if (typeof value === 'string') {
      fs.mkdirSync(base, { recursive: true });
      fs.writeFileSync(p, value);
    } else {
      fs.mkdirSync(p, { recursive: true });
      make(p, value);
    }
  }
}

const downloadFolder = (app, remotePath, localFolder) =>
  page(
    app,
    `
  const t = await mod('sftp/transfers.js');
  t.downloadRemoteEntriesToLocal(args[0], [{ path: args[1], name: args[2], is_dir: true }], args[3]);`,
    id,
    remotePath,
    path.basename(remotePath),
    localFolder,
  );

module.exports = {
  options: programOptions(),
  tests: {
    'a folder that lists itself: its download ends with a text and nothing is made': async (app) => {
      await setUp(app);
      make(H, { plan: { loop: { 'keep.txt': 'keep' } } });
      const into = path.join(L, 'plan');
      fs.mkdirSync(into);
      await resetStatuses(app, id);
      await downloadFolder(app, path.join(H, 'plan', 'loop'), into);
      const ended = await waitSeen(app, id, 'local', /^다운로드 (완료|실패)/, LONG_LIE_STOP);
      assert.equal(
        ended,
        '다운로드 실패: 다운로드를 멈췄습니다: 폴더가 2,048단계보다 깊습니다 (서버가 폴더 안에 같은 폴더를 거듭 보여 주는 것일 수 있습니다).',
      );
      assert.deepEqual(readTree(into), {}, 'the plan is refused before anything is made');
      await navigate(app, id, 'remote', path.join(H, 'plan'));
    },

    'a folder whose listing never ends: the download ends with the limit and the memory goes back': async (app) => {
      await setUp(app);
      make(H, { holder: { 'a.txt': 'a', endless: {} } });
      const into = path.join(L, 'holder');
      fs.mkdirSync(into);
      const before = await settledRssMb(app, 'skelvane');
      await resetStatuses(app, id);
      await downloadFolder(app, path.join(H, 'holder'), into);
      const ended = await waitSeen(app, id, 'local', /^다운로드 (완료|실패)/, LONG_LIE_STOP);
      assert.equal(ended, '다운로드 실패: 폴더 항목이 너무 많습니다 (최대 1,000,000개): 목록을 읽다가 멈췄습니다.');
      assert.deepEqual(readTree(into), {});
      await navigate(app, id, 'remote', path.join(H, 'holder'));
      // The listing held about 300 MB before its limit; a generous bound on what stays, which the
      // allocator reaches once it has given the rest back.
      let after = NaN;
      await app.waitFor(() => (after = rssMb(app, 'skelvane')) < before + 64, {
        interval: 250,
        what: "the listing's memory to go back",
        seen: () => `core resident memory ${before.toFixed(0)} MB before, ${after.toFixed(0)} MB now`,
      });
      console.log(`  core resident memory: ${before.toFixed(0)} MB before, ${after.toFixed(0)} MB after`);
    },

    'answers buried in DATA nobody asked for, and a channel closed instead of one: each download ends as it should, the memory stays, the tab goes on':
      async (app) => {
        await setUp(app);
        make(H, { mid: { 'strays-64': { 'f.txt': 'after the strays' }, closes: { 'g.txt': 'g' } } });
        const before = await settledRssMb(app, 'skelvane');
        const downloadFile = (remotePath) =>
          page(
            app,
            `
  const t = await mod('sftp/transfers.js');
  t.downloadRemoteEntriesToLocal(args[0], [{ path: args[1], name: args[2], is_dir: false }], args[3]);`,
            id,
            remotePath,
            path.basename(remotePath),
            L,
          );
        await resetStatuses(app, id);
        await downloadFile(path.join(H, 'mid', 'strays-64', 'f.txt'));
        const ended = /^다운로드 실패|다운로드 완료$/;
        assert.equal(await waitSeen(app, id, 'local', ended, LONG_LIE_STOP), '1개 항목 다운로드 완료');
        assert.equal(fs.readFileSync(path.join(L, 'f.txt'), 'utf8'), 'after the strays');
        // 64 MiB came that no request asked for: none of it is kept.
        const after = await settledRssMb(app, 'skelvane');
        assert.ok(after < before + 32, `core resident memory ${before.toFixed(0)} MB before, ${after.toFixed(0)} MB after`);
        console.log(`  core resident memory: ${before.toFixed(0)} MB before, ${after.toFixed(0)} MB after 64 MiB of stray DATA`);

        await resetStatuses(app, id);
        await downloadFile(path.join(H, 'mid', 'closes', 'g.txt'));
        assert.equal(await waitSeen(app, id, 'local', ended), '다운로드 실패: 서버가 요청에 답하지 않고 SFTP 채널을 닫았습니다.');
        assert.ok(!fs.existsSync(path.join(L, 'g.txt')), 'nothing is made for the closed channel');
        await navigate(app, id, 'remote', path.join(H, 'mid'));
      },

    'an empty name in the middle of a folder: every other name is shown': async (app) => {
      await setUp(app);
      make(H, { names: { emptyname: { a: 'a', b: 'b', c: 'c' } } });
      await navigate(app, id, 'remote', path.join(H, 'names', 'emptyname'));
      assert.deepEqual(await rowNames(app, id, 'remote'), ['a', 'b', 'c']);
    },

    'a name over 4,096 bytes: a download of its folder says so, and the tab goes on': async (app) => {
      await setUp(app);
      make(H, { long: { longname: { a: 'a' } } });
      const into = path.join(L, 'long');
      fs.mkdirSync(into);
      await navigate(app, id, 'remote', path.join(H, 'long'));
      await resetStatuses(app, id);
      await downloadFolder(app, path.join(H, 'long'), into);
      const ended = await waitSeen(app, id, 'local', /^다운로드 (완료|실패)/);
      assert.equal(
        ended,
        `다운로드 실패: 폴더를 읽을 수 없습니다: 이름이 4,096바이트보다 긴 항목이 있습니다 (5,000바이트, "${'L'.repeat(32)}…").`,
      );
      assert.deepEqual(readTree(into), {});
      // Opening the folder itself shows what every failed listing shows there.
      await resetStatuses(app, id);
      await page(app, "(await mod('sftp/file-pane.js')).sftpNavigate(args[0], args[1]);", id, path.join(H, 'long', 'longname'));
      await waitSeen(app, id, 'remote', /^접근 거부: /);
      await navigate(app, id, 'remote', path.join(H, 'long'));
    },
  },
};
