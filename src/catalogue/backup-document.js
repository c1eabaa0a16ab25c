// The backup file: building its document from the page's groups and servers, the proposed file
// name, and the whole-document check a restore runs before it deletes or inserts anything. Pure:
// loads without a window. The restore itself (dialogs, commands) is backup.js.

export const INVALID_JSON = '유효하지 않은 JSON 파일입니다.';
export const INVALID_FORMAT = '백업 파일 형식이 올바르지 않습니다.';

// A catalogue of 20,000 servers stays under this; a larger file is refused before it is parsed,
// so a stray huge file cannot freeze the page or start hours of inserts.
export const MAX_BACKUP_CHARS = 16 * 1024 * 1024;
export const TOO_LARGE = '백업 파일이 너무 큽니다 (최대 16 MB).';

const GROUP_KEYS = ['id', 'name', 'sort_order', 'parent_id'];
const SERVER_KEYS = ['id', 'name', 'host', 'port', 'user', 'auth_type', 'password', 'key_path',
  'group_id', 'group_name', 'sort_order', 'tunnel_enabled', 'tunnel_host', 'tunnel_port',
  'tunnel_user', 'tunnel_auth_type', 'tunnel_password', 'tunnel_key_path'];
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
const isText = (v) => typeof v === 'string';

// Names go into messages cut short: a 10,000-character name must not fill the status box.
const quoted = (name) => `"${name.length > 40 ? `${name.slice(0, 40)}…` : name}"`;

const SERVER_RULES = [
  ['name', isText, true], ['host', isText, true], ['port', isPort, true], ['user', isText, true],
  ['auth_type', isText, true], ['password', isText], ['key_path', isText], ['group_id', isId],
  ['tunnel_enabled', (v) => typeof v === 'boolean'], ['tunnel_host', isText],
  ['tunnel_port', isPort], ['tunnel_user', isText], ['tunnel_auth_type', isText],
  ['tunnel_password', isText], ['tunnel_key_path', isText],
];

function refuse(where) {
  throw new Error(`${INVALID_FORMAT} (${where})`);
}

function checkGroups(groups, takenNames) {
  const ids = new Set();
  const names = new Set();
  groups.forEach((g, i) => {
    if (!isObject(g)) refuse(`groups[${i}]`);
    if (!isId(g.id)) refuse(`groups[${i}].id`);
    if (!isText(g.name)) refuse(`groups[${i}].name`);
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
      if (absent(v) ? required : !ok(v)) refuse(`servers[${i}].${key}`);
    }
  });
}

// Parses and checks a backup file's text as a whole. `takenNames` holds the group names already
// in the catalogue (a merge must not collide with them; a replace passes none). Returns
// {groups, servers}; throws an Error whose message says what is wrong.
export function checkBackupText(text, takenNames = new Set()) {
  let body = String(text);
  if (body.charCodeAt(0) === 0xfeff) body = body.slice(1);
  if (body.length > MAX_BACKUP_CHARS) throw new Error(TOO_LARGE);
  let doc;
  try {
    doc = JSON.parse(body);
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
// can place anything else.
export function restoreGroupOrder(groups) {
  const placed = new Set();
  const order = [];
  const take = (g) => { placed.add(g.id); order.push(g); };
  for (const g of groups) if (absent(g.parent_id)) take(g);
  let left = groups.filter((g) => !placed.has(g.id));
  while (left.length > 0) {
    let moved = false;
    for (const g of left) {
      if (placed.has(g.parent_id)) { take(g); moved = true; }
    }
    if (!moved) take(left[0]);
    left = left.filter((g) => !placed.has(g.id));
  }
  return order;
}

const orNull = (v) => (v === undefined ? null : v);

// The `server` argument of db_add_server for one server of the file; `newGroupId` maps the
// file's group ids to the ids the restore created.
export function restoredServerInput(s, newGroupId) {
  return {
    id: 0,
    name: s.name,
    host: s.host,
    port: s.port,
    user: s.user,
    auth_type: s.auth_type,
    password: orNull(s.password),
    key_path: orNull(s.key_path),
    group_id: newGroupId.has(s.group_id) ? newGroupId.get(s.group_id) : null,
    tunnel_enabled: s.tunnel_enabled ?? false,
    tunnel_host: orNull(s.tunnel_host),
    tunnel_port: orNull(s.tunnel_port),
    tunnel_user: orNull(s.tunnel_user),
    tunnel_auth_type: orNull(s.tunnel_auth_type),
    tunnel_password: orNull(s.tunnel_password),
    tunnel_key_path: orNull(s.tunnel_key_path),
  };
}
