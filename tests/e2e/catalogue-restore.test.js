// A replacing restore of 2,000 servers in the real program, ended part way: kill -9 of the program
// at several points after the click, and the window closed during it. Every time the catalogue,
// read back with sqlite3, holds either everything it held before or the whole restored file.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { assert, startApp, makeHome, removeHome, sleep, withTimeout, BINARY, HANG_STOP } = require('./harness.js');
const { serverRecord } = require('./ui.js');

const CONSOLE = path.join(path.dirname(BINARY), 'skelvane-console');
const CATALOGUE = (home) => path.join(home.XDG_DATA_HOME, 'com.orbelin.skelvane');

// The catalogue's content without ids (the two ends compared are made in different rounds).
const dump = (home) =>
  execFileSync(
    'sqlite3',
    [
      path.join(CATALOGUE(home), 'servers.db'),
      'SELECT g.name, p.name FROM groups g LEFT JOIN groups p ON p.id = g.parent_id ORDER BY g.name;' +
        ' SELECT s.name, s.host, s.port, s.user, s.password IS NULL, g.name FROM servers s' +
        ' LEFT JOIN groups g ON g.id = s.group_id ORDER BY s.name;',
    ],
    { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 },
  );

const GROUPS = 20;
const SERVERS = 2000;

// The old catalogue, made once through skelvane-console: 20 groups (every fifth one nested) and
// 2,000 servers, each round starts from a copy of its files.
function makeOldCatalogue(home) {
  const lines = [];
  for (let g = 0; g < GROUPS; g++) {
    lines.push(`db_add_group\t${JSON.stringify({ name: `old-g${g}`, parentId: g % 5 === 0 || g === 0 ? null : g })}`);
  }
  for (let i = 0; i < SERVERS; i++) {
    lines.push(
      `db_add_server\t${JSON.stringify({
        server: serverRecord({ name: `old-${i}`, host: `10.0.${i >> 8}.${i & 255}`, user: 'old', group_id: 2 + (i % GROUPS) }),
      })}`,
    );
  }
  const out = execFileSync(CONSOLE, [], {
    env: { ...process.env, ...home },
    cwd: home.HOME,
    input: `${lines.join('\n')}\n`,
    encoding: 'utf8',
    maxBuffer: 64 * 1024 * 1024,
  });
  assert.equal(out.split('\n').filter((l) => l.startsWith('reply') && !l.includes('\tok\t')).length, 0, out.slice(0, 500));
}

// The file: 20 groups written child first, 2,000 servers with passwords.
function backupText() {
  const groups = [];
  for (let g = GROUPS - 1; g >= 0; g--)
    groups.push({ id: 100 + g, name: `new-g${g}`, sort_order: 0, parent_id: g > 0 ? 100 + g - 1 : null });
  const servers = [];
  for (let i = 0; i < SERVERS; i++) {
    servers.push(
      serverRecord({
        id: i + 1,
        name: `new-${i}`,
        host: `192.168.${i >> 8}.${i & 255}`,
        port: 2222,
        user: 'new',
        password: `pw-${i}`,
        group_id: 100 + (i % GROUPS),
        group_name: null,
        sort_order: 0,
      }),
    );
  }
  return JSON.stringify({ version: 1, groups, servers }, null, 2);
}

function copyCatalogue(from, to) {
  fs.mkdirSync(CATALOGUE(to), { recursive: true });
  for (const name of fs.readdirSync(CATALOGUE(from))) {
    if (name.startsWith('servers.db')) fs.copyFileSync(path.join(CATALOGUE(from), name), path.join(CATALOGUE(to), name));
  }
}

// One round: a fresh home with the old catalogue, the program started through a wrapper that
// records its pid, the settings dialog on "백업/복구" with "전체 교체", and a click on
// "백업 파일 열기". `end(app, pid)` ends it part way (or waits for the status).
async function round(template, file, end) {
  const home = makeHome();
  copyCatalogue(template, home);
  const pidFile = path.join(home.HOME, 'pid');
  const answerFile = path.join(home.HOME, 'answer.json');
  const wrapper = path.join(home.HOME, 'run');
  fs.writeFileSync(wrapper, '#!/bin/sh\necho $$ > "$SKELVANE_PID"\nexec "$SKELVANE_REAL" "$@"\n', { mode: 0o755 });
  const app = await startApp({
    home,
    binary: wrapper,
    env: { SKELVANE_REAL: BINARY, SKELVANE_PID: pidFile, SKELVANE_DIALOG_ANSWER_FILE: answerFile },
  });
  try {
    const pid = Number(fs.readFileSync(pidFile, 'utf8'));
    await app.page(`(await mod('frame/settings.js')).openSettingsModal('backup');`);
    await app.run(`document.querySelector('input[name="restore_mode"][value="replace"]').checked = true;`);
    fs.writeFileSync(answerFile, JSON.stringify(file));
    await app.run(`setTimeout(() => document.getElementById('btn-restore').click(), 0);`);
    const how = await end(app, pid, home);
    return { how, dump: dump(home) };
  } finally {
    await app.close().catch(() => {});
    await removeHome(home.HOME);
  }
}

// Whether process `pid` has ended (gone, or a zombie its parent has not reaped yet).
// A process's state letter (R, S, D, Z...), or null once it is gone.
function procState(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0];
  } catch (_) {
    return null;
  }
}
const ended = (pid) => [null, 'Z'].includes(procState(pid));

// Waits until the program has ended, so its files are what it left.
async function waitEnded(pid, what) {
  const end = Date.now() + HANG_STOP;
  while (!ended(pid)) {
    if (Date.now() > end) throw new Error(`the program did not end ${what} (state ${procState(pid)} after ${HANG_STOP} ms)`);
    await sleep(20);
  }
}

const killAfter = (ms) => async (_app, pid) => {
  await sleep(ms);
  process.kill(pid, 'SIGKILL');
  await waitEnded(pid, 'when killed');
  return `kill -9 after ${ms} ms`;
};

// Kills the program the moment its write-ahead log changes size: the restore is writing.
const killOnWrite = async (_app, pid, home) => {
  const wal = path.join(CATALOGUE(home), 'servers.db-wal');
  const size = () => {
    try {
      return fs.statSync(wal).size;
    } catch (_) {
      return -1;
    }
  };
  const start = size();
  const end = Date.now() + HANG_STOP;
  while (size() === start && Date.now() < end) {
    /* polls as fast as it can */
  }
  const grew = size() !== start;
  process.kill(pid, 'SIGKILL');
  await waitEnded(pid, 'when killed');
  return grew ? `kill -9 when the log grew from ${start} bytes` : `kill -9 with the log still at ${start} bytes after ${HANG_STOP} ms`;
};

const closeAfter = (ms) => async (app, pid) => {
  await sleep(ms);
  await withTimeout(app.driver.close(), HANG_STOP, 'the window closing').catch(() => {});
  // The program ends once its window has closed; wait for that before reading its files.
  await waitEnded(pid, 'after its window closed');
  return `window closed after ${ms} ms`;
};

const finished = async (app) => {
  const status = await app.waitFor(
    () =>
      app.run(`const b = document.getElementById('backup-status');
    return b.classList.contains('hidden') ? null : b.textContent;`),
    { what: 'the restore to end' },
  );
  assert.equal(status, `복구 완료: 그룹 ${GROUPS}개, 서버 ${SERVERS}개`);
  return 'finished';
};

const tests = {
  'a replacing restore ended by kill -9 or a closed window leaves the old or the new catalogue whole': async () => {
    const template = makeHome();
    const work = fs.mkdtempSync(path.join(template.HOME, 'files-'));
    try {
      makeOldCatalogue(template);
      const file = path.join(work, 'backup.json');
      fs.writeFileSync(file, backupText());
      const before = dump(template);
      assert.equal(before.split('\n').filter((l) => l.startsWith('old-')).length, GROUPS + SERVERS);
      const after = (await round(template, file, finished)).dump;
      assert.equal(after.split('\n').filter((l) => l.startsWith('new-')).length, GROUPS + SERVERS);
      const seen = { old: 0, new: 0 };
      for (const end of [
        killAfter(0),
        killAfter(40),
        killAfter(80),
        killAfter(150),
        killAfter(250),
        killAfter(400),
        killAfter(700),
        killOnWrite,
        killOnWrite,
        closeAfter(0),
        closeAfter(150),
      ]) {
        const { how, dump: left } = await round(template, file, end);
        const which = left === before ? 'old' : left === after ? 'new' : 'neither';
        console.log(`    ${how}: ${which === 'neither' ? 'neither' : `the ${which}`} catalogue`);
        if (which === 'neither') {
          const kept = left.split('\n').filter((l) => l.startsWith('old-')).length;
          const added = left.split('\n').filter((l) => l.startsWith('new-')).length;
          assert.fail(`${how}: ${kept} old and ${added} new groups and servers`);
        }
        seen[which] += 1;
      }
      console.log(`    ${seen.old} rounds left the old catalogue, ${seen.new} the new one`);
    } finally {
      await removeHome(template.HOME);
    }
  },
};

module.exports = { tests };
