// Input the file browser must survive, in the real window against a private sshd: remote names
// with line breaks, control characters and quotes, a path of 4,000 characters, a remote file
// that vanishes while its folder downloads, and an sshd whose sessions are killed in the middle
// of a transfer. None of them crashes or hangs the window, and nothing lands outside the folder
// the user chose.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { assert } = require('./harness');
const { sftpList, sftpAction, sftpTab, remoteCrumbs } = require('./ui');
const {
  fixture,
  setUpServer,
  makeRemote,
  programOptions,
  page,
  openSftp,
  rowNames,
  navigate,
  resetStatuses,
  waitSeen,
  roleText,
} = require('./sftp-fixture');

let id;
let W; // the remote work folder
let L; // the local one, shown in the tab's local pane

async function setUp(app) {
  ({ id, remote: W, local: L } = await setUpServer(app, { folder: 'bad', fields: { name: 'sftp-bad-input' }, tab: true }));
}

const downloadFolder = (app, remotePath, name, localFolder) =>
  page(
    app,
    `
  const t = await mod('sftp/transfers.js');
  t.downloadRemoteEntriesToLocal(args[0], [{ path: args[1], name: args[2], is_dir: true }], args[3]);`,
    id,
    remotePath,
    name,
    localFolder,
  );

module.exports = {
  options: programOptions(),
  tests: {
    'names with line breaks, control characters and quotes are listed and downloaded as they are': async (app) => {
      await setUp(app);
      const names = ['new\nline', 'tab\tand\u0001ctl', `q'uo"te`, 'ünï 한글', ' lead and trail '];
      const r = path.join(W, 'names');
      makeRemote(r, { folder: Object.fromEntries(names.map((n, i) => [n, String(i)])) });
      await navigate(app, id, 'remote', path.join(r, 'folder'));
      assert.deepEqual((await rowNames(app, id, 'remote')).sort(), [...names].sort());
      await resetStatuses(app, id);
      await downloadFolder(app, path.join(r, 'folder'), 'folder', L);
      assert.equal(await waitSeen(app, id, 'local', /다운로드 (완료|실패)/), '6개 항목 다운로드 완료');
      assert.deepEqual(fs.readdirSync(path.join(L, 'folder')).sort(), [...names].sort());
      names.forEach((n, i) => assert.equal(fs.readFileSync(path.join(L, 'folder', n), 'utf8'), String(i)));
    },

    'a path of 4,000 characters is listed, shown and left by the up button': async (app) => {
      await setUp(app);
      const segment = 'p'.repeat(190);
      const base = path.join(W, 'long');
      execFileSync('python3', [
        '-c',
        `
import os, sys
os.makedirs(sys.argv[1], exist_ok=True)
os.chdir(sys.argv[1])
for _ in range(21):
    os.mkdir(sys.argv[2]); os.chdir(sys.argv[2])
open('end.txt', 'w').write('end')`,
        base,
        segment,
      ]);
      execFileSync('chown', ['-R', `${fixture.uid}:${fixture.gid}`, base]);
      const deep = path.join(base, ...Array(21).fill(segment));
      assert.ok(deep.length >= 4000, String(deep.length));
      await navigate(app, id, 'remote', deep);
      assert.deepEqual(await rowNames(app, id, 'remote'), ['end.txt']);
      const crumbs = await app.run(`return document.querySelectorAll('${remoteCrumbs(sftpTab(id))}').length;`);
      assert.equal(crumbs, deep.split('/').length);
      await app.run(`document.querySelector('${sftpAction(id, 'remote-up')}').click();`);
      await navigate(app, id, 'remote', path.dirname(deep));
    },

    'a folder of 5,000 entries: rows are built near the view only, and every one can be reached': async (app) => {
      await setUp(app);
      const r = path.join(W, 'wide');
      makeRemote(r, Object.fromEntries(Array.from({ length: 5000 }, (_, i) => [`e${String(i).padStart(4, '0')}.txt`, ''])));
      await navigate(app, id, 'remote', r);
      const list = sftpList(id, 'remote');
      const built = await app.run(`return document.querySelectorAll('${list} .sftp-file-row').length;`);
      assert.ok(built > 20 && built < 300, String(built));
      await app.run(`const l = document.querySelector('${list}'); l.scrollTop = l.scrollHeight;`);
      await app.waitFor(() => rowNames(app, id, 'remote'), { until: (names) => names.includes('e4999.txt'), what: 'the last row' });
      // A box drawn over the last rows selects them by their place.
      const box = await app.run(`
        const rows = [...document.querySelectorAll('${list} .sftp-file-row')];
        const last = rows[rows.length - 1].getBoundingClientRect();
        const third = rows[rows.length - 3].getBoundingClientRect();
        return { x: last.left + 30, from: last.bottom + 2, to: third.top + 4 };`);
      await page(
        app,
        `
        const { applySftpBoxSelection } = await mod('sftp/selection.js');
        const list = document.querySelector(args[1]);
        applySftpBoxSelection(args[0], 'remote', list, { left: args[2].x, right: args[2].x + 10, top: args[2].to, bottom: args[2].from }, false);`,
        id,
        list,
        box,
      );
      assert.equal(await roleText(app, id, 'remote-bulk'), '3개 선택↓ 다운로드 (3개)✕ 삭제 (3개)선택 해제');
      assert.deepEqual(
        await app.run(
          `return [...document.querySelectorAll('${list} .sftp-file-row.selected .sftp-file-label')].map((l) => l.textContent);`,
        ),
        ['e4997.txt', 'e4998.txt', 'e4999.txt'],
      );
    },

    'a file that vanishes while its folder downloads ends the download; what was copied stays whole': async (app) => {
      await setUp(app);
      const r = path.join(W, 'vanish');
      makeRemote(r, { tree: { a: '', b: 'bee', c: 'sea' } });
      // The first file is big enough to be under way still when the third is removed.
      fs.truncateSync(path.join(r, 'tree', 'a'), 512 << 20);
      const into = path.join(L, 'vanish');
      fs.mkdirSync(into);
      await resetStatuses(app, id);
      await downloadFolder(app, path.join(r, 'tree'), 'tree', into);
      await waitSeen(app, id, 'local', /^다운로드 중\.\.\. \(1\/3\)/);
      fs.rmSync(path.join(r, 'tree', 'c'));
      assert.match(await waitSeen(app, id, 'local', /^다운로드 (완료|실패)/), /^다운로드 실패: .*no such file/i);
      assert.deepEqual(fs.readdirSync(path.join(into, 'tree')).sort(), ['a', 'b']);
      assert.equal(fs.statSync(path.join(into, 'tree', 'a')).size, 512 << 20);
    },

    'sshd sessions killed mid-transfer: the failure is shown, no half file, the window goes on': async (app) => {
      await setUp(app);
      const r = path.join(W, 'killed');
      makeRemote(r, { 'big.bin': '' });
      fs.truncateSync(path.join(r, 'big.bin'), 1 << 30);
      await navigate(app, id, 'remote', r);
      await resetStatuses(app, id);
      await page(
        app,
        "(await mod('sftp/row-menus.js')).downloadRemoteToLocal(args[0], args[1], 'big.bin', args[2]);",
        id,
        path.join(r, 'big.bin'),
        L,
      );
      await app.waitFor(() => roleText(app, id, 'remote-progress-pct'), {
        until: (pct) => /%$/.test(pct) && pct !== '0%',
        what: 'the download under way (its progress)',
      });
      // The per-connection sshd processes are the children of the listening one.
      const children = execFileSync('ps', ['-o', 'pid=', '--ppid', fixture.target.PID], { encoding: 'utf8' })
        .trim()
        .split(/\s+/)
        .filter(Boolean);
      assert.ok(children.length > 0);
      for (const pid of children) process.kill(Number(pid), 'SIGKILL');
      assert.match(await waitSeen(app, id, 'local', /^다운로드 (완료|실패)/), /^다운로드 실패: .+/);
      assert.equal(fs.existsSync(path.join(L, 'big.bin')), false, 'no file under the real name');
      assert.deepEqual(
        fs.readdirSync(L).filter((n) => n.includes('big.bin')),
        [],
        'no partial file left',
      );
      // The tab answers the next request with an error instead of hanging; a new tab works.
      await resetStatuses(app, id);
      await page(app, "(await mod('sftp/file-pane.js')).sftpNavigate(args[0], args[1]);", id, W);
      await waitSeen(app, id, 'remote', /^(오류|접근 거부): /);
      await page(app, "(await mod('workspace/tabs.js')).closeTab(args[0]);", `s:${id}`);
      await openSftp(app, id);
      await navigate(app, id, 'remote', r);
    },
  },
};
