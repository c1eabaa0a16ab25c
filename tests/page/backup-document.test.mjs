// The backup document's layout and the restore's whole-document check, under node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buildBackupText, backupFileName, fileNameOfPath, checkBackupText, restoreGroupOrder,
  restoredServerInput, INVALID_JSON, INVALID_FORMAT, TOO_LARGE, MAX_BACKUP_CHARS,
} from '../../src/catalogue/backup-document.js';

const server = (over = {}) => ({
  id: 7, name: 'web', host: 'h', port: 22, user: 'u', auth_type: 'password', password: 'pw',
  key_path: null, group_id: 1, group_name: 'G', sort_order: 0, tunnel_enabled: false,
  tunnel_host: null, tunnel_port: null, tunnel_user: null, tunnel_auth_type: null,
  tunnel_password: 'tpw', tunnel_key_path: null, ...over,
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
  for (const [path, name] of [['C:\\Users\\me\\my.json', 'my.json'], ['/home/me/my.json', 'my.json'],
    ['my.json', 'my.json'], ['/a\\b/c.json', 'c.json']]) {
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
  ];
  for (const [what, text, message] of cases) {
    assert.throws(() => checkBackupText(text), (e) => e instanceof Error && e.message === message, what);
  }
});

test('a merge refuses a group name already in the catalogue; long names are cut in the message', () => {
  const text = doc([{ id: 1, name: 'prod' }], []);
  assert.throws(() => checkBackupText(text, new Set(['prod'])), { message: '이미 있는 그룹 이름입니다: "prod"' });
  assert.doesNotThrow(() => checkBackupText(text, new Set(['other'])));
  const long = 'x'.repeat(10000);
  const dup = doc([{ id: 1, name: long }, { id: 2, name: long }], []);
  assert.throws(() => checkBackupText(dup), { message: `백업 파일에 같은 그룹 이름이 두 번 있습니다: "${'x'.repeat(40)}…"` });
});

test('the check accepts what the program writes, a byte-order mark, any version and absent optionals', () => {
  const written = buildBackupText([{ id: 1, name: 'G', sort_order: 0, parent_id: null }], [server()]);
  assert.equal(checkBackupText(written).servers.length, 1);
  assert.equal(checkBackupText(`\ufeff${written}`).groups.length, 1);
  const minimal = { name: 'n', host: 'h', port: 0, user: 'u', auth_type: 'key' };
  const r = checkBackupText(JSON.stringify({ version: 2, groups: [], servers: [minimal] }));
  assert.deepEqual(r.servers, [minimal]);
  // Only one mark is taken off: a second one is not JSON.
  assert.throws(() => checkBackupText(`\ufeff\ufeff${written}`), { message: INVALID_JSON });
});

test('a file past the size limit is refused before it is parsed', () => {
  const big = `{"groups": [], "servers": [], "pad": "${' '.repeat(MAX_BACKUP_CHARS)}"}`;
  assert.throws(() => checkBackupText(big), { message: TOO_LARGE });
});

test('group order: parents first at every depth, orphans and loops placed as top-level', () => {
  const ids = (groups) => restoreGroupOrder(groups).map((g) => g.id);
  const cases = [
    ['grandchild, parent, top', [{ id: 3, parent_id: 2 }, { id: 2, parent_id: 1 }, { id: 1, parent_id: null }], [1, 2, 3]],
    ['child after parent goes in the same pass', [{ id: 1 }, { id: 2, parent_id: 1 }, { id: 3, parent_id: 2 }], [1, 2, 3]],
    ['orphan parent', [{ id: 5, parent_id: 99 }, { id: 6, parent_id: 5 }], [5, 6]],
    ['loop of two', [{ id: 1, parent_id: 2 }, { id: 2, parent_id: 1 }], [1, 2]],
    ['own parent', [{ id: 1, parent_id: 1 }, { id: 2, parent_id: null }], [2, 1]],
    ['two orphans', [{ id: 1, parent_id: 8 }, { id: 2, parent_id: 9 }, { id: 3, parent_id: 2 }], [1, 2, 3]],
  ];
  for (const [what, groups, expected] of cases) assert.deepEqual(ids(groups), expected, what);
});

test('a restored server: id 0, the new group id or none, absent optionals null, passwords kept', () => {
  const input = restoredServerInput(server({ group_id: 4 }), new Map([[4, 40]]));
  assert.equal(input.id, 0);
  assert.equal(input.group_id, 40);
  assert.equal(input.password, 'pw');
  assert.equal(input.tunnel_password, 'tpw');
  const bare = restoredServerInput({ name: 'n', host: 'h', port: 1, user: 'u', auth_type: 'x', group_id: 9 }, new Map());
  assert.equal(bare.group_id, null);
  assert.equal(bare.tunnel_enabled, false);
  assert.equal(bare.key_path, null);
  assert.equal(bare.tunnel_port, null);
});
