// The backup document's layout and the restore's whole-document check, under node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildBackupText,
  backupFileName,
  fileNameOfPath,
  checkBackupText,
  restoreGroupOrder,
  restoredServerInput,
  restoreRequest,
  INVALID_JSON,
  INVALID_FORMAT,
} from '../../src/catalogue/backup-document.js';
import { linearRun } from './step-count.mjs';

const server = (over = {}) => ({
  id: 7,
  name: 'web',
  host: 'h',
  port: 22,
  user: 'u',
  auth_type: 'password',
  password: 'pw',
  key_path: null,
  group_id: 1,
  group_name: 'G',
  sort_order: 0,
  tunnel_enabled: false,
  tunnel_host: null,
  tunnel_port: null,
  tunnel_user: null,
  tunnel_auth_type: null,
  tunnel_password: 'tpw',
  tunnel_key_path: null,
  ...over,
});
const doc = (groups, servers) => JSON.stringify({ version: 1, groups, servers });

test('the document: key order, passwords null, two-blank layout, empty arrays on the key line', () => {
  const text = buildBackupText([{ id: 1, name: 'G', sort_order: 0 }], [server()]);
  const back = JSON.parse(text);
  assert.deepEqual(Object.keys(back), ['version', 'groups', 'servers']);
  assert.deepEqual(back.groups[0], { id: 1, name: 'G', sort_order: 0, parent_id: null });
  assert.equal(back.servers[0].password, null);
  assert.equal(back.servers[0].tunnel_password, null);
  assert.equal(Object.keys(back.servers[0]).join(), Object.keys(server()).join());
  assert.equal(buildBackupText([], []), '{\n  "version": 1,\n  "groups": [],\n  "servers": []\n}');
});

test('file names: the UTC date, and the last part of either kind of path', () => {
  // 01:00 on 25 June 2026 at UTC+9 is still 24 June in UTC.
  assert.equal(backupFileName(new Date('2026-06-25T01:00:00+09:00')), 'skelvane-backup-2026-06-24.json');
  for (const [path, name] of [
    ['C:\\Users\\me\\my.json', 'my.json'],
    ['/home/me/my.json', 'my.json'],
    ['my.json', 'my.json'],
    ['/a\\b/c.json', 'c.json'],
  ]) {
    assert.equal(fileNameOfPath(path), name, path);
  }
});

test('the check refuses a bad document as a whole, with a message saying what is wrong', () => {
  const g = { id: 1, name: 'G', parent_id: null };
  const cases = [
    ['not json', '{', INVALID_JSON],
    ['null', 'null', INVALID_FORMAT],
    ['an array', '[]', INVALID_FORMAT],
    ['no servers', '{"groups": []}', INVALID_FORMAT],
    ['servers not a list', '{"groups": [], "servers": {}}', INVALID_FORMAT],
    ['group not an object', doc([1], []), `${INVALID_FORMAT} (groups[0])`],
    ['group id text', doc([{ id: '1', name: 'G' }], []), `${INVALID_FORMAT} (groups[0].id)`],
    ['group without name', doc([{ id: 1 }], []), `${INVALID_FORMAT} (groups[0].name)`],
    ['group parent text', doc([{ id: 1, name: 'G', parent_id: 'x' }], []), `${INVALID_FORMAT} (groups[0].parent_id)`],
    ['duplicate group id', doc([g, { id: 1, name: 'H' }], []), `${INVALID_FORMAT} (groups[1].id: 같은 id가 두 번 있습니다)`],
    ['duplicate group name', doc([g, { id: 2, name: 'G' }], []), '백업 파일에 같은 그룹 이름이 두 번 있습니다: "G"'],
    ['server not an object', doc([], [null]), `${INVALID_FORMAT} (servers[0])`],
    ['server without host', doc([], [server({ host: undefined })]), `${INVALID_FORMAT} (servers[0].host)`],
    ['port 65536', doc([], [server(), server({ port: 65536 })]), `${INVALID_FORMAT} (servers[1].port)`],
    ['port -1', doc([], [server({ port: -1 })]), `${INVALID_FORMAT} (servers[0].port)`],
    ['port text', doc([], [server({ port: '22' })]), `${INVALID_FORMAT} (servers[0].port)`],
    ['port 2.5', doc([], [server({ port: 2.5 })]), `${INVALID_FORMAT} (servers[0].port)`],
    ['password a number', doc([], [server({ password: 5 })]), `${INVALID_FORMAT} (servers[0].password)`],
    ['group_id text', doc([], [server({ group_id: 'G' })]), `${INVALID_FORMAT} (servers[0].group_id)`],
    ['tunnel_enabled 1', doc([], [server({ tunnel_enabled: 1 })]), `${INVALID_FORMAT} (servers[0].tunnel_enabled)`],
    ['tunnel_port 70000', doc([], [server({ tunnel_port: 70000 })]), `${INVALID_FORMAT} (servers[0].tunnel_port)`],
    ['group id 1e400', '{"groups": [{"id": 1e400, "name": "G"}], "servers": []}', `${INVALID_FORMAT} (groups[0].id)`],
    ['group id past 2^53', '{"groups": [{"id": 9007199254740993, "name": "G"}], "servers": []}', `${INVALID_FORMAT} (groups[0].id)`],
    ['a byte-order mark (read_text_file keeps it)', `\ufeff${doc([], [])}`, INVALID_JSON],
  ];
  for (const [what, text, message] of cases) {
    assert.throws(
      () => checkBackupText(text),
      (e) => e instanceof Error && e.message === message,
      what,
    );
  }
});

test('a merge refuses a group name already in the catalogue; long names are cut in the message', () => {
  const text = doc([{ id: 1, name: 'prod' }], []);
  assert.throws(() => checkBackupText(text, new Set(['prod'])), { message: '이미 있는 그룹 이름입니다: "prod"' });
  assert.doesNotThrow(() => checkBackupText(text, new Set(['other'])));
  const long = 'x'.repeat(10000);
  const dup = doc(
    [
      { id: 1, name: long },
      { id: 2, name: long },
    ],
    [],
  );
  assert.throws(() => checkBackupText(dup), { message: `백업 파일에 같은 그룹 이름이 두 번 있습니다: "${'x'.repeat(40)}…"` });
});

test('texts the core cannot read (lone surrogates) are refused where they are; whole characters pass', () => {
  const notUnicode = (where) => `${INVALID_FORMAT} (${where}: 유니코드 문자가 아닌 값이 있습니다)`;
  // As a file writes them: JSON escapes of surrogates that are not paired.
  const escaped = (text) => text.replaceAll('LONE_HIGH', '\\ud800').replaceAll('LONE_LOW', '\\udc00').replaceAll('PAIR', '\\ud83d\\ude00');
  const cases = [
    ['group name', doc([{ id: 1, name: 'LONE_HIGHX' }], []), notUnicode('groups[0].name')],
    ['server name', doc([], [server({ name: 'LONE_HIGHX' })]), notUnicode('servers[0].name')],
    ['host, low half alone', doc([], [server(), server({ host: 'hLONE_LOW' })]), notUnicode('servers[1].host')],
    ['user, halves reversed', doc([], [server({ user: 'LONE_LOWLONE_HIGH' })]), notUnicode('servers[0].user')],
    ['auth_type', doc([], [server({ auth_type: 'LONE_HIGH' })]), notUnicode('servers[0].auth_type')],
    ['password', doc([], [server({ password: 'pLONE_HIGH' })]), notUnicode('servers[0].password')],
    ['key_path', doc([], [server({ key_path: 'LONE_LOW' })]), notUnicode('servers[0].key_path')],
    ['tunnel_host', doc([], [server({ tunnel_host: 'LONE_HIGH' })]), notUnicode('servers[0].tunnel_host')],
    ['tunnel_user', doc([], [server({ tunnel_user: 'LONE_HIGH' })]), notUnicode('servers[0].tunnel_user')],
    ['tunnel_auth_type', doc([], [server({ tunnel_auth_type: 'LONE_HIGH' })]), notUnicode('servers[0].tunnel_auth_type')],
    ['tunnel_password', doc([], [server({ tunnel_password: 'LONE_HIGH' })]), notUnicode('servers[0].tunnel_password')],
    ['tunnel_key_path', doc([], [server({ tunnel_key_path: 'LONE_HIGH' })]), notUnicode('servers[0].tunnel_key_path')],
  ];
  for (const [what, text, message] of cases) {
    assert.throws(() => checkBackupText(escaped(text)), { message }, what);
  }
  // A pair is one character (written as two escapes or as itself), and keys the restore does
  // not read are not looked at.
  const fine = doc([{ id: 1, name: '😀 PAIR 그룹' }], [server({ name: 'PAIR', notes: 'LONE_HIGH' })]);
  const r = checkBackupText(escaped(fine));
  assert.equal(r.groups[0].name, '😀 😀 그룹');
  assert.equal(r.servers[0].name, '😀');
});

test('the check accepts what the program writes, any version and absent optionals', () => {
  const written = buildBackupText([{ id: 1, name: 'G', sort_order: 0, parent_id: null }], [server()]);
  assert.equal(checkBackupText(written).servers.length, 1);
  const minimal = { name: 'n', host: 'h', port: 0, user: 'u', auth_type: 'key' };
  const r = checkBackupText(JSON.stringify({ version: 2, groups: [], servers: [minimal] }));
  assert.deepEqual(r.servers, [minimal]);
});

// The passes as the restore describes them, run literally: the reference for the order.
function passOrder(groups) {
  const placed = new Set();
  const order = [];
  const take = (g) => {
    placed.add(g.id);
    order.push(g);
  };
  for (const g of groups) if (g.parent_id == null) take(g);
  let left = groups.filter((g) => !placed.has(g.id));
  while (left.length > 0) {
    let moved = false;
    for (const g of left) {
      if (placed.has(g.parent_id)) {
        take(g);
        moved = true;
      }
    }
    if (!moved) take(left[0]);
    left = left.filter((g) => !placed.has(g.id));
  }
  return order;
}

test('group order: parents first at every depth, orphans and loops placed as top-level', () => {
  const ids = (groups) => restoreGroupOrder(groups).map((g) => g.id);
  const cases = [
    [
      'grandchild, parent, top',
      [
        { id: 3, parent_id: 2 },
        { id: 2, parent_id: 1 },
        { id: 1, parent_id: null },
      ],
      [1, 2, 3],
    ],
    ['child after parent goes in the same pass', [{ id: 1 }, { id: 2, parent_id: 1 }, { id: 3, parent_id: 2 }], [1, 2, 3]],
    [
      'a later pass after an earlier one',
      [{ id: 4, parent_id: 2 }, { id: 1 }, { id: 2, parent_id: 1 }, { id: 3, parent_id: 1 }],
      [1, 2, 3, 4],
    ],
    [
      'orphan parent',
      [
        { id: 5, parent_id: 99 },
        { id: 6, parent_id: 5 },
      ],
      [5, 6],
    ],
    [
      'loop of two',
      [
        { id: 1, parent_id: 2 },
        { id: 2, parent_id: 1 },
      ],
      [1, 2],
    ],
    [
      'own parent',
      [
        { id: 1, parent_id: 1 },
        { id: 2, parent_id: null },
      ],
      [2, 1],
    ],
    [
      'two orphans',
      [
        { id: 1, parent_id: 8 },
        { id: 2, parent_id: 9 },
        { id: 3, parent_id: 2 },
      ],
      [1, 2, 3],
    ],
    [
      'a loop placed after the tree it hangs from is done',
      [{ id: 7, parent_id: 8 }, { id: 8, parent_id: 7 }, { id: 9, parent_id: 7 }, { id: 1 }, { id: 2, parent_id: 1 }],
      [1, 2, 7, 8, 9],
    ],
  ];
  for (const [what, groups, expected] of cases) {
    assert.deepEqual(ids(groups), expected, what);
    assert.deepEqual(
      ids(groups),
      passOrder(groups).map((g) => g.id),
      `${what}: as the passes place them`,
    );
  }
});

test('group order: the same as the passes for random forests, orphans and loops', () => {
  let seed = 1;
  const random = (n) => {
    // mulberry32: every bit of it varies
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) % n;
  };
  for (let round = 0; round < 3000; round++) {
    const n = 1 + random(12);
    const ids = Array.from({ length: n }, (_, i) => i + 1).sort(() => random(3) - 1);
    const groups = ids.map((id) => {
      const kind = random(6);
      return { id, parent_id: kind === 0 ? null : kind === 1 ? 100 + random(3) : ids[random(n)] };
    });
    assert.deepEqual(
      restoreGroupOrder(groups).map((g) => g.id),
      passOrder(groups).map((g) => g.id),
      JSON.stringify(groups),
    );
  }
});

test('group order: a chain of 100,000 groups written child first is ordered in steps linear in its length', () => {
  const n = 100000;
  const chain = (k) => Array.from({ length: k }, (_, i) => ({ id: k - i, name: `g${k - i}`, parent_id: k - i > 1 ? k - i - 1 : null }));
  const order = linearRun(restoreGroupOrder, chain, n);
  assert.ok(
    order.every((g, i) => g.id === i + 1),
    'parents first',
  );
});

test('the restore request: deletes only for a replace, groups in insertion order, servers as stored', () => {
  const checked = checkBackupText(
    doc(
      [
        { id: 2, name: 'child', parent_id: 1 },
        { id: 1, name: 'top', parent_id: null },
        { id: 3, name: 'own', parent_id: 3 },
      ],
      [server({ group_id: 2 }), { name: 'n', host: 'h', port: 1, user: 'u', auth_type: 'x', group_id: 9 }],
    ),
  );
  const page = { servers: [{ id: 11 }, { id: 12 }], groups: [{ id: 21 }] };
  const replace = restoreRequest(checked, page);
  assert.deepEqual([replace.deleteServerIds, replace.deleteGroupIds], [[11, 12], [21]]);
  assert.deepEqual(replace.groups, [
    { id: 1, name: 'top', parent_id: null },
    { id: 2, name: 'child', parent_id: 1 },
    { id: 3, name: 'own', parent_id: 3 },
  ]);
  assert.deepEqual(
    replace.servers.map((s) => s.group_id),
    [2, 9],
  );
  const merge = restoreRequest(checked);
  assert.deepEqual([merge.deleteServerIds, merge.deleteGroupIds], [[], []]);
  assert.deepEqual(merge.groups, replace.groups);
});

test("a restored server: id 0, the file's group id, absent optionals null, passwords kept", () => {
  const input = restoredServerInput(server({ group_id: 4 }));
  assert.equal(input.id, 0);
  assert.equal(input.group_id, 4);
  assert.equal(input.password, 'pw');
  assert.equal(input.tunnel_password, 'tpw');
  const bare = restoredServerInput({ name: 'n', host: 'h', port: 1, user: 'u', auth_type: 'x' });
  assert.equal(bare.group_id, null);
  assert.equal(bare.tunnel_enabled, false);
  assert.equal(bare.key_path, null);
  assert.equal(bare.tunnel_port, null);
  assert.deepEqual(Object.keys(bare), [
    'id',
    'name',
    'host',
    'port',
    'user',
    'auth_type',
    'password',
    'key_path',
    'group_id',
    'tunnel_enabled',
    'tunnel_host',
    'tunnel_port',
    'tunnel_user',
    'tunnel_auth_type',
    'tunnel_password',
    'tunnel_key_path',
  ]);
});
