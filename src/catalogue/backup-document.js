// The backup file: building its document from the page's groups and servers, the proposed file
// name, the whole-document check a restore runs before it deletes or inserts anything, and the
// one request that restores it. Pure: loads without a window. The restore itself (dialogs,
// commands) is backup.js. (The core reads at most 16 MB of a file.)
import { connectionFields, storedValue } from '../base/connection.js';

export const INVALID_JSON = '유효하지 않은 JSON 파일입니다.';
export const INVALID_FORMAT = '백업 파일 형식이 올바르지 않습니다.';

const GROUP_KEYS = ['id', 'name', 'sort_order', 'parent_id'];
const SERVER_KEYS = [
  'id',
  'name',
  'host',
  'port',
  'user',
  'auth_type',
  'password',
  'key_path',
  'group_id',
  'group_name',
  'sort_order',
  'tunnel_enabled',
  'tunnel_host',
  'tunnel_port',
  'tunnel_user',
  'tunnel_auth_type',
  'tunnel_password',
  'tunnel_key_path',
];
const SECRET_KEYS = new Set(['password', 'tunnel_password']);

const copyKeys = (record, keys, blank = new Set()) =>
  Object.fromEntries(keys.map((k) => [k, blank.has(k) || record[k] === undefined ? null : record[k]]));

// The document's text: version 1, the groups and the servers (passwords written as null),
// indented by two blanks, no line break at the end.
export function buildBackupText(groups, servers) {
  const doc = {
    version: 1,
    groups: groups.map((g) => copyKeys(g, GROUP_KEYS)),
    servers: servers.map((s) => copyKeys(s, SERVER_KEYS, SECRET_KEYS)),
  };
  return JSON.stringify(doc, null, 2);
}

const two = (n) => String(n).padStart(2, '0');

// "skelvane-backup-YYYY-MM-DD.json" for the UTC date of `date`.
export function backupFileName(date) {
  const day = `${date.getUTCFullYear()}-${two(date.getUTCMonth() + 1)}-${two(date.getUTCDate())}`;
  return `skelvane-backup-${day}.json`;
}

// The part of a path after its last "/" or "\".
export function fileNameOfPath(path) {
  const text = String(path);
  return text.slice(Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1);
}

// ---- the check --------------------------------------------------------------------------------

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const absent = (v) => v === undefined || v === null;
const isId = (v) => Number.isSafeInteger(v);
const isPort = (v) => Number.isInteger(v) && v >= 0 && v <= 65535;
// A lone surrogate (which JSON's "\ud800" escape can write) is no Unicode text: the core cannot
// read it, so a file holding one is refused here with the place it is in.
const LONE_SURROGATE = /[\uD800-\uDFFF]/u;
const isString = (v) => typeof v === 'string';
const isText = (v) => isString(v) && !LONE_SURROGATE.test(v);

// Names go into messages cut short: a 10,000-character name must not fill the status box.
const quoted = (name) => `"${name.length > 40 ? `${name.slice(0, 40)}…` : name}"`;

const SERVER_RULES = [
  ['name', isText, true],
  ['host', isText, true],
  ['port', isPort, true],
  ['user', isText, true],
  ['auth_type', isText, true],
  ['password', isText],
  ['key_path', isText],
  ['group_id', isId],
  ['tunnel_enabled', (v) => typeof v === 'boolean'],
  ['tunnel_host', isText],
  ['tunnel_port', isPort],
  ['tunnel_user', isText],
  ['tunnel_auth_type', isText],
  ['tunnel_password', isText],
  ['tunnel_key_path', isText],
];

function refuse(where) {
  throw new Error(`${INVALID_FORMAT} (${where})`);
}

const NOT_UNICODE = '유니코드 문자가 아닌 값이 있습니다';

// Refuses `v` at `where` unless `ok`; a string that fails only for a lone surrogate says so.
function need(ok, v, where) {
  if (ok(v)) return;
  refuse(isString(v) && LONE_SURROGATE.test(v) ? `${where}: ${NOT_UNICODE}` : where);
}

function checkGroups(groups, takenNames) {
  const ids = new Set();
  const names = new Set();
  groups.forEach((g, i) => {
    if (!isObject(g)) refuse(`groups[${i}]`);
    if (!isId(g.id)) refuse(`groups[${i}].id`);
    need(isText, g.name, `groups[${i}].name`);
    if (!absent(g.parent_id) && !isId(g.parent_id)) refuse(`groups[${i}].parent_id`);
    if (ids.has(g.id)) refuse(`groups[${i}].id: 같은 id가 두 번 있습니다`);
    if (names.has(g.name)) throw new Error(`백업 파일에 같은 그룹 이름이 두 번 있습니다: ${quoted(g.name)}`);
    if (takenNames.has(g.name)) throw new Error(`이미 있는 그룹 이름입니다: ${quoted(g.name)}`);
    ids.add(g.id);
    names.add(g.name);
  });
}

function checkServers(servers) {
  servers.forEach((s, i) => {
    if (!isObject(s)) refuse(`servers[${i}]`);
    for (const [key, ok, required] of SERVER_RULES) {
      const v = s[key];
      if (absent(v)) {
        if (required) refuse(`servers[${i}].${key}`);
      } else {
        need(ok, v, `servers[${i}].${key}`);
      }
    }
  });
}

// Parses and checks a backup file's text as a whole. `takenNames` holds the group names already
// in the catalogue (a merge must not collide with them; a replace passes none). Returns
// {groups, servers}; throws an Error whose message says what is wrong.
// A byte-order mark stays in the text (read_text_file keeps it) and is not JSON.
export function checkBackupText(text, takenNames = new Set()) {
  let doc;
  try {
    doc = JSON.parse(String(text));
  } catch (_) {
    throw new Error(INVALID_JSON);
  }
  if (!isObject(doc) || !Array.isArray(doc.groups) || !Array.isArray(doc.servers)) {
    throw new Error(INVALID_FORMAT);
  }
  checkGroups(doc.groups, takenNames);
  checkServers(doc.servers);
  return { groups: doc.groups, servers: doc.servers };
}

// ---- what a restore sends ---------------------------------------------------------------------

// The file's groups in insertion order: parents before children at every depth; a group whose
// parent is missing from the file or lies in a loop goes in as a top-level group when no pass
// can place anything else. This is the order of repeated passes over the file (first the
// top-level groups; then passes in file order, each placing every group whose parent is
// placed, a child after its parent in the same pass; when a pass places nothing, the first
// group left), computed without running the passes: a group goes in its parent's pass when it
// follows the parent in the file and one pass later when it comes before it (the children of
// a top-level group, or of one placed when the passes were stuck, in the pass after it), and
// the groups go in by pass, each pass in file order. Linear in the number of groups, also for
// a chain written child first, for which the passes took one pass per group.
export function restoreGroupOrder(groups) {
  const n = groups.length;
  const position = new Map(groups.map((g, i) => [g.id, i]));
  const children = new Array(n);
  for (let i = 0; i < n; i++) {
    const parent = absent(groups[i].parent_id) ? undefined : position.get(groups[i].parent_id);
    if (parent !== undefined) (children[parent] ||= []).push(i);
  }
  const pass = new Array(n).fill(-1); // numbered over the whole restore
  let start = 0; // the pass of the current start points (the top level, then each group placed when stuck)
  let last = 0;
  const placeBelow = (top) => {
    const stack = [top];
    while (stack.length > 0) {
      const p = stack.pop();
      for (const c of children[p] || []) {
        if (pass[c] !== -1) continue; // the start point itself, met again round a loop
        pass[c] = pass[p] === start ? start + 1 : pass[p] + (p > c ? 1 : 0);
        if (pass[c] > last) last = pass[c];
        stack.push(c);
      }
    }
  };
  const tops = [];
  for (let i = 0; i < n; i++)
    if (absent(groups[i].parent_id)) {
      pass[i] = 0;
      tops.push(i);
    }
  for (const i of tops) placeBelow(i);
  let next = 0;
  for (;;) {
    while (next < n && pass[next] !== -1) next++;
    if (next === n) break;
    start = last + 1;
    last = start;
    pass[next] = start;
    placeBelow(next);
  }
  // By pass, each pass in file order (a counting sort).
  const offset = new Array(last + 2).fill(0);
  for (let i = 0; i < n; i++) offset[pass[i] + 1]++;
  for (let p = 1; p < offset.length; p++) offset[p] += offset[p - 1];
  const order = new Array(n);
  for (let i = 0; i < n; i++) order[offset[pass[i]]++] = groups[i];
  return order;
}

// One server of the file as the `servers` element of db_restore_catalogue: id 0, the
// connection fields as the shared mapper writes a stored record's (absent optionals null,
// passwords as the file has them, the jump host switch a boolean), `group_id` the file's (the
// core maps it to the group it inserted, or none); keys in the order of the core's records.
export function restoredServerInput(s) {
  const { host, port, user, auth_type, password, key_path, ...jumpHost } = connectionFields(s);
  return {
    id: 0,
    name: s.name,
    host,
    port,
    user,
    auth_type,
    password,
    key_path,
    group_id: storedValue(s.group_id),
    ...jumpHost,
  };
}

// The arguments of db_restore_catalogue for a checked document: the ids to delete first (the
// page's servers, then its groups, for a replace; none for a merge), the groups in insertion
// order with their file ids, and the servers in file order. The core runs it all in one
// transaction, mapping the file's ids to the new ones as it inserts.
export function restoreRequest(doc, replacing = { servers: [], groups: [] }) {
  return {
    deleteServerIds: replacing.servers.map((s) => s.id),
    deleteGroupIds: replacing.groups.map((g) => g.id),
    groups: restoreGroupOrder(doc.groups).map((g) => ({ id: g.id, name: g.name, parent_id: storedValue(g.parent_id) })),
    servers: doc.servers.map(restoredServerInput),
  };
}
