// The settings dialog's group manager and backup panel in the real window with the real core:
// rename in place, delete with and without servers, add under a parent, the tree's "✎ 수정";
// backup to a file and restore in both modes, with files that fail the check or cannot be read
// (the catalogue is read back with sqlite3 and must not change), nested and orphan groups, a
// chain of 100,000 groups.
// Also the dashboard's recent list with a bad entry and a very long server name in a dialog.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { assert, sleep, HANG_STOP } = require('./harness.js');
const { xdotool } = require('./desktop-drag.js');
const {
  serverRecord,
  page,
  db,
  byId,
  byCss,
  visible,
  waitVisible,
  waitHidden,
  typeInto,
  rightClick,
  confirmPageDialog,
  texts,
  groupHeader,
} = require('./ui.js');
const { WORK, ANSWER_FILE, M, seed, resetCatalogue, sqlite, catalogueDump, sidebarMenu } = require('./catalogue-steps.js');

const answer = (value) => fs.writeFileSync(ANSWER_FILE, JSON.stringify(value));
const groupRows = (app) =>
  app.run(`return [...document.querySelectorAll('#group-manager-list .group-manager-item')]
  .map((r) => r.querySelector('.group-name-display').textContent + '|' + (r.style.paddingLeft || ''));`);
const rowButton = (app, name, which) =>
  app.run(
    `const row = [...document.querySelectorAll('#group-manager-list .group-manager-item')]
  .find((r) => r.querySelector('.group-name-display')?.textContent.replace('└ ', '') === arguments[0]);
  row.querySelector(arguments[1]).click();`,
    name,
    which,
  );

// Opens the settings dialog at `tab` through the sidebar's menu; a dialog an earlier test left
// open (it would take the click on the menu) is closed first.
async function openSettings(app, tab) {
  if (await visible(app, 'settings-overlay')) {
    await byId(app, 'settings-close').click();
    await waitHidden(app, 'settings-overlay');
  }
  await sidebarMenu(app, 'smenu-settings');
  await waitVisible(app, 'settings-overlay');
  if (tab !== 'groups') await byCss(app, `#settings-overlay .settings-tab[data-tab="${tab}"]`).click();
  await waitVisible(app, `panel-${tab}`);
}

const status = (app, timeout = HANG_STOP) =>
  app.waitFor(
    async () => {
      const box = await app.run(`const b = document.getElementById('backup-status');
    return b.classList.contains('hidden') ? null : [b.textContent, b.classList.contains('backup-status-error')];`);
      return box;
    },
    { timeout, what: 'the backup status' },
  );

// Runs one restore from `file` in `mode` and returns [message, isError]; the box is hidden first.
// The backup panel is opened when it is not shown (a test that runs alone finds it closed).
async function restoreFrom(app, file, mode, timeout) {
  if (!(await visible(app, 'panel-backup'))) await openSettings(app, 'backup');
  await app.run(
    `document.getElementById('backup-status').classList.add('hidden');
    document.querySelector('input[name="restore_mode"][value="' + arguments[0] + '"]').checked = true;`,
    mode,
  );
  answer(file);
  await byId(app, 'btn-restore').click();
  return status(app, timeout);
}

const writeFile = (name, content) => {
  const file = path.join(WORK, name);
  fs.writeFileSync(file, content);
  return file;
};

// A server as a backup file holds it: its id in the file, and the group name and order besides.
const backupServer = (over) => serverRecord({ id: 1, host: 'h', user: 'u', group_name: null, sort_order: 0, ...over });

const tests = {
  'group manager: tree order, rename in place, delete with and without servers, add under a parent': async (app) => {
    await resetCatalogue(app);
    await seed(app, {
      groups: [['A'], ['B', 'A'], ['C']],
      servers: [
        { name: 's1', group: 'C' },
        { name: 's2', group: 'C' },
      ],
    });
    await openSettings(app, 'groups');
    assert.deepEqual(await groupRows(app), ['A|', '└ B|28px', 'C|']);
    assert.deepEqual(await texts(app, '#new-group-parent option'), ['— 최상위 그룹 —', 'A', '\u00a0\u00a0B', 'C']);

    await rowButton(app, 'C', '.group-action-btn:not(.danger)');
    const input = await byCss(app, '#group-manager-list .group-name-input');
    await input.clear();
    await input.sendKeys('  C2  \uE007');
    const names = async () => (await db(app, 'db_get_groups')).map((g) => g.name);
    await app.waitFor(names, { until: (seen) => seen.includes('C2'), what: 'the rename (the groups stored)' });
    await app.waitFor(() => groupRows(app), { until: (seen) => seen.includes('C2|'), what: 'the renamed row' });

    await rowButton(app, 'C2', '.danger');
    assert.equal(await confirmPageDialog(app), '"C2" 그룹을 삭제하시겠습니까?\n(2개 서버의 그룹이 해제됩니다)');
    await app.waitFor(async () => (await db(app, 'db_get_servers')).map((s) => [s.name, s.group_id]), {
      until: (seen) => seen.every(([, group]) => group === null),
      what: 'servers ungrouped (their groups)',
    });
    await app.waitFor(() => groupRows(app), { until: (seen) => !seen.includes('C2|'), what: 'the row to go' });

    await rowButton(app, 'A', '.danger');
    assert.equal(await confirmPageDialog(app), '"A" 그룹을 삭제하시겠습니까?');
    await app.waitFor(() => groupRows(app), {
      until: (seen) => JSON.stringify(seen) === JSON.stringify(['B|']),
      what: 'B at the top level',
    });

    await db(app, 'db_add_group', { name: 'E', parentId: null });
    await page(
      app,
      `await (await mod(args[0])).reloadCatalogue(); (await mod('catalogue/group-manager.js')).renderGroupManagerList();`,
      M.data,
    );
    const b = (await db(app, 'db_get_groups')).find((g) => g.name === 'B');
    await app.run(`document.getElementById('new-group-parent').value = arguments[0];`, String(b.id));
    await typeInto(app, 'new-group-input', 'D');
    await byId(app, 'btn-group-add-confirm').click();
    await app.waitFor(() => groupRows(app), {
      until: (seen) => JSON.stringify(seen) === JSON.stringify(['B|', '└ D|28px', 'E|']),
      what: 'D under B',
    });
    assert.equal((await db(app, 'db_get_groups')).find((g) => g.name === 'D').parent_id, b.id);
    assert.equal(await app.run('return document.getElementById("new-group-input").value;'), '');
    await byId(app, 'settings-close').click();

    // The tree's group menu opens the same rename.
    await rightClick(app, `#server-tree ${groupHeader(b.id)}`);
    await waitVisible(app, 'group-ctx-edit');
    await byId(app, 'group-ctx-edit').click();
    await waitVisible(app, 'panel-groups');
    assert.equal(await app.run('return document.querySelector("#group-manager-list .group-name-input")?.value;'), 'B');
    await byId(app, 'settings-close').click();
  },

  'backup to a file and restore it in both modes': async (app) => {
    await resetCatalogue(app);
    await seed(app, { groups: [['P'], ['Q', 'P']], servers: [{ name: 'one', group: 'Q', password: 'secret' }, { name: 'two' }] });
    await openSettings(app, 'backup');
    const file = path.join(WORK, 'nested', 'my backup.json');
    fs.mkdirSync(path.dirname(file), { recursive: true });
    answer(file);
    await byId(app, 'btn-backup').click();
    assert.deepEqual(await status(app), ['백업 완료: my backup.json', false]);
    const written = fs.readFileSync(file, 'utf8');
    const doc = JSON.parse(written);
    assert.equal(written, JSON.stringify(doc, null, 2));
    assert.deepEqual(
      doc.servers.map((s) => [s.name, s.password, s.group_name]),
      [
        ['two', null, null],
        ['one', null, 'Q'],
      ],
    );

    // A replace drops the services and extra logins of replaced servers.
    const one = (await db(app, 'db_get_servers')).find((s) => s.name === 'one');
    await db(app, 'db_add_service', { service: { id: null, serverId: one.id, name: 'svc', serviceType: 'web' } });
    assert.deepEqual(await restoreFrom(app, file, 'replace'), ['복구 완료: 그룹 2개, 서버 2개', false]);
    assert.equal(sqlite(app, 'SELECT g.name, p.name FROM groups g LEFT JOIN groups p ON p.id = g.parent_id ORDER BY g.name;'), 'P|\nQ|P\n');
    assert.equal(
      sqlite(app, 'SELECT s.name, g.name FROM servers s LEFT JOIN groups g ON g.id = s.group_id ORDER BY s.name;'),
      'one|Q\ntwo|\n',
    );
    assert.equal(sqlite(app, 'SELECT COUNT(*) FROM services;'), '0\n');
    assert.equal(
      await app.run(`return [...document.querySelectorAll('#server-tree .tree-item-name')].map((e) => e.textContent).sort().join();`),
      'one,two',
    );

    // A merge of the same file stops at the first group name in use, before anything is added.
    const before = catalogueDump(app);
    assert.deepEqual(await restoreFrom(app, file, 'merge'), ['복구 실패: Error: 이미 있는 그룹 이름입니다: "P"', true]);
    assert.equal(catalogueDump(app), before);
    const merged = writeFile(
      'merge.json',
      JSON.stringify({
        version: 1,
        groups: [{ id: 5, name: 'M', parent_id: null }],
        servers: [backupServer({ name: 'three', group_id: 5, password: 'pw3' })],
      }),
    );
    assert.deepEqual(await restoreFrom(app, merged, 'merge'), ['복구 완료: 그룹 1개, 서버 1개', false]);
    assert.equal(sqlite(app, 'SELECT COUNT(*) FROM servers; SELECT COUNT(*) FROM groups;'), '3\n3\n');
    // The password a file holds is restored (and stored protected).
    const three = (await db(app, 'db_get_servers')).find((s) => s.name === 'three');
    assert.equal(three.password, 'pw3');
    assert.ok(!sqlite(app, `SELECT password FROM servers WHERE name = 'three';`).includes('pw3'));
  },

  'restore: groups before their parents, an orphan parent and a loop': async (app) => {
    const groups = [
      { id: 3, name: 'grandchild', parent_id: 2 },
      { id: 2, name: 'child', parent_id: 1 },
      { id: 1, name: 'top', parent_id: null },
      { id: 7, name: 'orphan', parent_id: 99 },
      { id: 8, name: 'loopA', parent_id: 9 },
      { id: 9, name: 'loopB', parent_id: 8 },
    ];
    const file = writeFile(
      'nesting.json',
      JSON.stringify(
        { groups, servers: [backupServer({ name: 'deep', group_id: 3 }), backupServer({ name: 'lost', group_id: 42 })] },
        null,
        2,
      ),
    );
    assert.deepEqual(await restoreFrom(app, file, 'replace'), ['복구 완료: 그룹 6개, 서버 2개', false]);
    assert.equal(
      sqlite(app, 'SELECT g.name, p.name FROM groups g LEFT JOIN groups p ON p.id = g.parent_id ORDER BY g.name;'),
      'child|top\ngrandchild|child\nloopA|\nloopB|loopA\norphan|\ntop|\n',
    );
    assert.equal(
      sqlite(app, 'SELECT s.name, g.name FROM servers s LEFT JOIN groups g ON g.id = s.group_id ORDER BY s.name;'),
      'deep|grandchild\nlost|\n',
    );
  },

  'restore: a chain of 100,000 groups written child first restores whole and the window answers': async (app) => {
    const n = 100000;
    const groups = Array.from({ length: n }, (_, i) => ({
      id: n - i,
      name: `g${n - i}`,
      sort_order: 0,
      parent_id: n - i > 1 ? n - i - 1 : null,
    }));
    const file = writeFile(
      'chain.json',
      JSON.stringify({ version: 1, groups, servers: [backupServer({ name: 'at-the-bottom', group_id: n })] }, null, 2),
    );
    const started = Date.now();
    assert.deepEqual(await restoreFrom(app, file, 'replace', 120000), [`복구 완료: 그룹 ${n}개, 서버 1개`, false]);
    console.log(`    a chain of ${n} groups restored in ${Date.now() - started} ms`);
    assert.equal(sqlite(app, 'SELECT COUNT(*), COUNT(parent_id) FROM groups;'), `${n}|${n - 1}\n`);
    assert.equal(sqlite(app, 'SELECT g.name FROM servers s JOIN groups g ON g.id = s.group_id;'), `g${n}\n`);
    assert.deepEqual(await app.invoke('app_build_version'), { ok: true, value: '1.0.7.1' });
    assert.equal(await app.run(`return document.querySelectorAll('#server-tree .tree-group').length;`), n + 1);
    // An empty file empties the catalogue again in one request.
    const empty = writeFile('empty.json', '{"groups": [], "servers": []}');
    assert.deepEqual(await restoreFrom(app, empty, 'replace'), ['복구 완료: 그룹 0개, 서버 0개', false]);
    assert.equal(sqlite(app, 'SELECT COUNT(*) FROM groups;'), '0\n');
  },

  'restore refuses bad files before it deletes anything, in both modes, and the window answers': async (app) => {
    await resetCatalogue(app);
    await seed(app, { groups: [['kept'], ['kept child', 'kept']], servers: [{ name: 'kept server', group: 'kept child' }] });
    const before = catalogueDump(app);
    const long = 'n'.repeat(10000);
    const fifo = path.join(WORK, 'pipe.json');
    execFileSync('mkfifo', [fifo]);
    // 5.6 M Korean characters, past 16 MB as UTF-8.
    const korean = '가'.repeat(5600000);
    const cases = [
      ['not JSON', writeFile('bad1.json', '{"groups": ['), '복구 실패: Error: 유효하지 않은 JSON 파일입니다.'],
      ['not an object', writeFile('bad2.json', '[1, 2]'), '복구 실패: Error: 백업 파일 형식이 올바르지 않습니다.'],
      [
        'a port out of range',
        writeFile('bad3.json', JSON.stringify({ groups: [], servers: [backupServer(), backupServer({ port: 65536 })] })),
        '복구 실패: Error: 백업 파일 형식이 올바르지 않습니다. (servers[1].port)',
      ],
      [
        'duplicate group ids',
        writeFile(
          'bad4.json',
          JSON.stringify({
            groups: [
              { id: 1, name: 'a' },
              { id: 1, name: 'b' },
            ],
            servers: [],
          }),
        ),
        '복구 실패: Error: 백업 파일 형식이 올바르지 않습니다. (groups[1].id: 같은 id가 두 번 있습니다)',
      ],
      [
        'a server without host',
        writeFile('bad5.json', JSON.stringify({ groups: [], servers: [{ name: 'x', port: 22, user: 'u', auth_type: 'password' }] })),
        '복구 실패: Error: 백업 파일 형식이 올바르지 않습니다. (servers[0].host)',
      ],
      [
        'a lone surrogate',
        writeFile(
          'surrogate.json',
          JSON.stringify({ groups: [{ id: 1, name: 'G' }], servers: [backupServer({ name: 'LONE' })] }).replace('LONE', '\\ud800X'),
        ),
        '복구 실패: Error: 백업 파일 형식이 올바르지 않습니다. (servers[0].name: 유니코드 문자가 아닌 값이 있습니다)',
      ],
      [
        'a byte-order mark',
        writeFile('bom.json', `\ufeff${JSON.stringify({ groups: [], servers: [backupServer()] })}`),
        '복구 실패: Error: 유효하지 않은 JSON 파일입니다.',
      ],
      [
        '50 MB',
        writeFile('big.json', `{"groups": [], "servers": [], "pad": "${' '.repeat(50 * 1024 * 1024)}"}`),
        '복구 실패: 파일이 너무 큽니다 (최대 16 MB).',
      ],
      [
        '16.8 MB of Korean',
        writeFile('korean.json', `{"groups": [], "servers": [], "pad": "${korean}"}`),
        '복구 실패: 파일이 너무 큽니다 (최대 16 MB).',
      ],
      ['a named pipe', fifo, '복구 실패: 일반 파일이 아닙니다.'],
      ['/dev/zero', '/dev/zero', '복구 실패: 일반 파일이 아닙니다.'],
      ['a folder', WORK, '복구 실패: Is a directory (os error 21)'],
      ['not UTF-8', writeFile('bad6.json', Buffer.from([0x7b, 0xff, 0x7d])), '복구 실패: stream did not contain valid UTF-8'],
    ];
    for (const mode of ['replace', 'merge']) {
      for (const [what, file, message] of cases) {
        assert.deepEqual(await restoreFrom(app, file, mode), [message, true], `${what} (${mode})`);
        assert.equal(catalogueDump(app), before, `${what} (${mode}): the catalogue is unchanged`);
        assert.deepEqual(await app.invoke('app_build_version'), { ok: true, value: '1.0.7.1' }, `${what} (${mode}): the window answers`);
      }
    }
    assert.equal(
      await app.run(`return [...document.querySelectorAll('#server-tree .tree-item-name')].map((e) => e.textContent).join();`),
      'kept server',
    );
    fs.rmSync(path.join(WORK, 'korean.json'));
    fs.rmSync(path.join(WORK, 'big.json'));
    // 10,000-character names restore; the status box stays inside the dialog.
    const file = writeFile(
      'long.json',
      JSON.stringify({ groups: [{ id: 1, name: long }], servers: [backupServer({ name: long, group_id: 1 })] }),
    );
    assert.deepEqual(await restoreFrom(app, file, 'replace'), ['복구 완료: 그룹 1개, 서버 1개', false]);
    assert.equal(sqlite(app, 'SELECT length(name) FROM servers;'), '10000\n');
    await byId(app, 'settings-close').click();
  },

  'backup panel: the status box coming and going moves no control, and a real click on a radio chooses it': async (app) => {
    await openSettings(app, 'backup');
    await app.run(`document.getElementById('backup-status').classList.add('hidden');`);
    const places = () =>
      app.run(`return ['#btn-backup', 'input[value="replace"]', 'input[value="merge"]', '#btn-restore'].map((css) => {
        const r = document.querySelector('#panel-backup ' + css).getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
      });`);
    const settled = await app
      .waitFor(
        async () => {
          const a = await places();
          await sleep(200);
          return [a, await places()];
        },
        { until: ([a, b]) => JSON.stringify(a) === JSON.stringify(b), what: 'the dialog to settle (its controls 200 ms apart)' },
      )
      .then(([a]) => a);
    const [backupButton, replace, merge] = settled;
    const click = ([x, y]) => {
      xdotool('mousemove', x, y);
      xdotool('click', 1);
    };
    const chosen = () => app.run(`return document.querySelector('#panel-backup input[name="restore_mode"]:checked').value;`);

    // The user saves, then reaches for the other mode while the status box appears.
    answer(path.join(WORK, 'moves.json'));
    click(backupButton);
    assert.deepEqual(await status(app), ['백업 완료: moves.json', false]);
    click(merge);
    assert.equal(await chosen(), 'merge', 'the click chose the radio under the pointer');
    assert.deepEqual(await places(), settled, 'no control moved when the status box appeared');
    await app.waitFor(() => app.run(`return document.getElementById('backup-status').classList.contains('hidden');`), {
      what: 'the status box to hide',
    });
    assert.deepEqual(await places(), settled, 'no control moved when the status box hid');
    click(replace);
    assert.equal(await chosen(), 'replace');
    await byId(app, 'settings-close').click();
  },

  'the settings dialog stands in the middle when it opens and changes panel, and still while a panel grows': async (app) => {
    await resetCatalogue(app);
    // [top, distance of its middle from the window's middle, bottom below the window]
    const where = () =>
      app.run(`const r = document.querySelector('#settings-overlay .settings-modal').getBoundingClientRect();
      return [Math.round(r.top), Math.round(Math.abs((r.top + r.bottom) / 2 - window.innerHeight / 2)), r.bottom > window.innerHeight];`);
    const tabAt = (name) =>
      app.run(
        `const r = document.querySelector('#settings-overlay .settings-tab[data-tab="' + arguments[0] + '"]').getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`,
        name,
      );
    const centred = async (what) => {
      const [, off, below] = await where();
      assert.ok(off <= 1 && !below, `${what}: ${off} px off the middle`);
    };
    await openSettings(app, 'groups');
    await centred('opened on its groups');
    for (const name of ['terminal', 'backup', 'groups']) {
      const [x, y] = await tabAt(name);
      xdotool('mousemove', x, y);
      xdotool('click', 1);
      await waitVisible(app, `panel-${name}`);
      await centred(`changed to ${name}`);
    }
    // Five new groups make the panel taller: the dialog keeps its top and grows downward.
    const [top] = await where();
    const rows = (await groupRows(app)).length;
    for (let i = 1; i <= 5; i++) {
      await typeInto(app, 'new-group-input', `centre-${i}`);
      await byId(app, 'btn-group-add-confirm').click();
      await app.waitFor(() => groupRows(app), { until: (seen) => seen.length === rows + i, what: `group ${i} in the list` });
    }
    const [grown, off, below] = await where();
    assert.deepEqual([grown, below], [top, false], 'the top stayed and the dialog stays in the window');
    assert.ok(off > 20, 'it grew downward');
    const [x, y] = await tabAt('terminal');
    xdotool('mousemove', x, y);
    xdotool('click', 1);
    await waitVisible(app, 'panel-terminal');
    await centred('changed to terminal after the groups grew');
    await byId(app, 'settings-close').click();
  },

  'a very long server name is cut in the connection dialog, whose buttons stay on screen': async (app) => {
    await resetCatalogue(app);
    const { sid } = await seed(app, { servers: [{ name: 'n'.repeat(10000) }] });
    const long = { id: sid.get('n'.repeat(10000)) };
    await page(
      app,
      `const { state } = await mod('base/state.js');
      (await mod(args[0])).openConnDialog(state.servers.find((s) => s.id === args[1]));`,
      M.editor,
      long.id,
    );
    await waitVisible(app, 'conn-overlay');
    const box = await app.run(`const b = document.getElementById('btn-conn-connect').getBoundingClientRect();
      const t = document.getElementById('conn-title');
      return { inside: b.bottom <= innerHeight && b.right <= innerWidth && b.top >= 0, title: t.title.length };`);
    assert.deepEqual(box, { inside: true, title: 10000 });
    await byId(app, 'conn-close').click();
  },

  'the recent list keeps its good entries when one is of the wrong shape': async (app) => {
    await resetCatalogue(app);
    const { sid } = await seed(app, { servers: [{ name: 'r1' }, { name: 'r2' }] });
    await app.run(
      `localStorage.setItem('kestrom_recent', JSON.stringify([{ id: arguments[0], ts: Date.now() }, { id: 'x' }, 7,
      { id: arguments[1], ts: Date.now() - 1000 }]));`,
      sid.get('r1'),
      sid.get('r2'),
    );
    await page(app, `(await mod('frame/dashboard.js')).renderDashboard();`);
    assert.deepEqual(await texts(app, '#recent-list .recent-card-name'), ['r1', 'r2']);
    await page(
      app,
      `const { state } = await mod('base/state.js');
      (await mod('frame/dashboard.js')).recordConnection(state.servers.find((s) => s.name === 'r2'));`,
    );
    assert.deepEqual(
      JSON.parse(await app.run('return localStorage.getItem("kestrom_recent");')).map((e) => e.id),
      [sid.get('r2'), sid.get('r1')],
    );
  },
};

module.exports = { tests, options: { env: { SKELVANE_DIALOG_ANSWER_FILE: ANSWER_FILE } } };
