// The sidebar's server tree: loading the catalogue into the page state, the nested group tree
// with its stored collapse state, status dots from the open tabs, the drags that regroup servers
// and re-parent groups, and the server and group context menus.
// The dialogs the tree opens live in server-editor.js; terminal tabs in terminal-tabs.js.
import { invoke } from './bridge.js';
import { state } from './state.js';
import { openTab } from './terminal-tabs.js';
import { openServerModal, openConnDialog, confirmDeleteServer } from './server-editor.js';

export const GROUP_COLLAPSE_KEY = 'kestrom_group_collapsed';
const UNGROUPED_KEY = 'ungrouped';
const DRAG_THRESHOLD = 5;

// ---- catalogue loading ------------------------------------------------------------------------

// Replaces groups, servers and extra logins together; on any failure nothing is replaced.
export async function loadData() {
  const [groups, servers, users] = await Promise.all([
    invoke('db_get_groups'),
    invoke('db_get_servers'),
    invoke('db_get_all_server_users'),
  ]);
  state.groups = Array.isArray(groups) ? groups : [];
  state.servers = Array.isArray(servers) ? servers : [];
  state.serverUsers = Array.isArray(users) ? users : [];
}

// The reload every catalogue change ends with. (The server list tab, once it exists, redraws
// here too when it is the active view.)
export async function reloadCatalogue() {
  await loadData();
  buildServerTree();
}

// Map of group id -> copy of the group with `children`, plus the roots; a group whose parent is
// missing from the list is a root.
export function buildGroupTree() {
  const map = new Map();
  for (const g of state.groups) map.set(g.id, { ...g, children: [] });
  const roots = [];
  for (const g of state.groups) {
    const node = map.get(g.id);
    const parent = g.parent_id != null ? map.get(g.parent_id) : undefined;
    if (parent && parent !== node) parent.children.push(node);
    else roots.push(node);
  }
  return { map, roots };
}

// ---- collapse state ---------------------------------------------------------------------------

export function loadGroupCollapseState() {
  try {
    const parsed = JSON.parse(localStorage.getItem(GROUP_COLLAPSE_KEY));
    // A stored value of another shape (null, a number, a list) counts as no state at all.
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

export function saveGroupCollapseState(obj) {
  try {
    localStorage.setItem(GROUP_COLLAPSE_KEY, JSON.stringify(obj));
  } catch {
    // storage full or unavailable: the tree simply forgets
  }
}

export function setGroupCollapsedState(key, collapsed) {
  const obj = loadGroupCollapseState();
  obj[String(key)] = !!collapsed;
  saveGroupCollapseState(obj);
}

function isCollapsed(collapseState, key) {
  const v = collapseState[String(key)];
  return v === undefined ? true : v === true;
}

// ---- building the tree ------------------------------------------------------------------------

export function buildServerTree() {
  const container = document.getElementById('server-tree');
  if (!container) return;
  container.replaceChildren();
  const { roots } = buildGroupTree();
  const collapseState = loadGroupCollapseState();

  const byGroup = new Map();
  const ungrouped = [];
  for (const s of state.servers) {
    if (s.group_id == null) { ungrouped.push(s); continue; }
    if (!byGroup.has(s.group_id)) byGroup.set(s.group_id, []);
    byGroup.get(s.group_id).push(s);
  }

  const renderGroup = (node, depth) => {
    const block = makeGroupBlock({
      depth,
      groupIdAttr: String(node.id),
      name: node.name,
      collapsed: isCollapsed(collapseState, node.id),
      collapseKey: node.id,
      indent: true,
    });
    const header = block.querySelector('.tree-group-header');
    header.addEventListener('contextmenu', (e) => {
      e.preventDefault();
      showGroupCtxMenu(e.clientX, e.clientY, node);
    });
    header.addEventListener('mousedown', (e) => startGroupDrag(e, node, header));
    const children = block.querySelector('.tree-group-children');
    for (const child of node.children) children.appendChild(renderGroup(child, depth + 1));
    for (const s of byGroup.get(node.id) || []) {
      const row = makeServerItem(s);
      row.style.paddingLeft = `${28 + 14 * depth}px`;
      children.appendChild(row);
    }
    return block;
  };
  for (const root of roots) container.appendChild(renderGroup(root, 0));

  // The bucket is always there, so that it is always a drop target.
  const bucket = makeGroupBlock({
    depth: 0,
    groupIdAttr: 'null',
    name: '(미분류)',
    collapsed: isCollapsed(collapseState, UNGROUPED_KEY),
    collapseKey: UNGROUPED_KEY,
    indent: false,
  });
  const bucketChildren = bucket.querySelector('.tree-group-children');
  for (const s of ungrouped) bucketChildren.appendChild(makeServerItem(s));
  container.appendChild(bucket);

  syncTreeStatus();
}

function makeGroupBlock({ depth, groupIdAttr, name, collapsed, collapseKey, indent }) {
  const block = document.createElement('div');
  block.className = 'tree-group';
  if (depth > 0) block.classList.add('tree-subgroup');
  if (collapsed) block.classList.add('collapsed');

  const header = document.createElement('div');
  header.className = 'tree-group-header';
  header.dataset.groupId = groupIdAttr;
  if (indent) header.style.paddingLeft = `${14 + 14 * depth}px`;
  const arrow = document.createElement('span');
  arrow.className = 'tree-group-arrow';
  arrow.textContent = '▾';
  const folder = document.createElement('span');
  folder.className = 'tree-group-icon';
  folder.textContent = collapsed ? '📁' : '📂';
  const badge = document.createElement('span');
  badge.className = 'tree-group-name';
  badge.textContent = name;
  header.append(arrow, folder, badge);

  const children = document.createElement('div');
  children.className = 'tree-group-children';

  header.addEventListener('click', () => {
    const nowCollapsed = block.classList.toggle('collapsed');
    setGroupCollapsedState(collapseKey, nowCollapsed);
    folder.textContent = nowCollapsed ? '📁' : '📂';
  });
  block.append(header, children);
  return block;
}

export function makeServerItem(server) {
  const row = document.createElement('div');
  row.className = 'tree-item';
  row.dataset.serverId = String(server.id);
  row.dataset.host = server.host ?? '';
  const dot = document.createElement('span');
  dot.className = 'tree-item-status';
  const icon = document.createElement('span');
  icon.className = 'tree-item-icon';
  icon.textContent = '⌨';
  const name = document.createElement('span');
  name.className = 'tree-item-name';
  name.textContent = server.name;
  row.append(dot, icon, name);
  row.addEventListener('mousedown', (e) => startServerDrag(e, server, row));
  row.addEventListener('click', () => openConnDialog(server));
  row.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    showContextMenu(e.clientX, e.clientY, server);
  });
  return row;
}

// ---- status dots ------------------------------------------------------------------------------

export function hasTerminalSession(serverId) {
  for (const tab of state.tabs.values()) if (tab.server && tab.server.id === serverId) return true;
  return false;
}

export function activeSessionForServer(serverId) {
  const tab = typeof state.activeTabId === 'number' ? state.tabs.get(state.activeTabId) : undefined;
  return !!(tab && tab.server && tab.server.id === serverId);
}

const sftpTabKey = (serverId) => `s:${serverId}`;

export function syncTreeStatus() {
  const container = document.getElementById('server-tree');
  if (!container) return;
  for (const row of container.querySelectorAll('.tree-item')) {
    const id = Number(row.dataset.serverId);
    row.classList.remove('connected', 'connecting');
    const active = activeSessionForServer(id) || state.activeTabId === sftpTabKey(id);
    row.classList.toggle('active', active);
    const hasSftp = state.sftpTabs instanceof Map && state.sftpTabs.has(id);
    if (hasTerminalSession(id) || hasSftp) row.classList.add('connected');
  }
}

export function setTreeItemConnecting(serverId) {
  const container = document.getElementById('server-tree');
  const row = container && container.querySelector(`.tree-item[data-server-id="${Number(serverId)}"]`);
  if (row) row.classList.add('connecting');
}

// ---- moves ------------------------------------------------------------------------------------

function serverInputFrom(record, groupId) {
  const orNull = (v) => (v === undefined ? null : v);
  return {
    id: record.id,
    name: record.name,
    host: record.host,
    port: record.port,
    user: record.user,
    auth_type: record.auth_type,
    password: orNull(record.password),
    key_path: orNull(record.key_path),
    group_id: groupId,
    tunnel_enabled: record.tunnel_enabled ?? false,
    tunnel_host: orNull(record.tunnel_host),
    tunnel_port: orNull(record.tunnel_port),
    tunnel_user: orNull(record.tunnel_user),
    tunnel_auth_type: orNull(record.tunnel_auth_type),
    tunnel_password: orNull(record.tunnel_password),
    tunnel_key_path: orNull(record.tunnel_key_path),
  };
}

// Moves a server into a group (null: no group); a failed update leaves the tree as it was.
export async function changeServerGroup(serverId, groupId) {
  const server = state.servers.find((s) => s.id === serverId);
  const target = groupId ?? null;
  if (!server || (server.group_id ?? null) === target) return;
  try {
    await invoke('db_update_server', { server: serverInputFrom(server, target) });
    await reloadCatalogue();
  } catch {
    // nothing is shown for a failed move
  }
}

export function isGroupDescendant(groupId, candidateId) {
  const byId = new Map(state.groups.map((g) => [g.id, g]));
  let current = byId.get(candidateId);
  const seen = new Set();
  while (current && current.parent_id != null && !seen.has(current.id)) {
    seen.add(current.id);
    if (current.parent_id === groupId) return true;
    current = byId.get(current.parent_id);
  }
  return false;
}

export async function changeGroupParent(groupId, parentId) {
  const group = state.groups.find((g) => g.id === groupId);
  const target = parentId ?? null;
  if (!group || (group.parent_id ?? null) === target) return;
  if (target === groupId) return;
  if (target !== null && isGroupDescendant(groupId, target)) return;
  try {
    await invoke('db_move_group', { id: groupId, parentId: target });
    await reloadCatalogue();
  } catch {
    // nothing is shown for a failed move
  }
}

// ---- drags ------------------------------------------------------------------------------------

export function startServerDrag(e, server, rowEl) {
  startTreeDrag(e, rowEl, {
    ghost: ['⌨', server.name, server.host],
    isExcluded: () => false,
    drop: (groupId) => changeServerGroup(server.id, groupId),
  });
}

export function startGroupDrag(e, group, headerEl) {
  startTreeDrag(e, headerEl, {
    ghost: ['📁', group.name, '그룹 이동'],
    // The group itself and everything below it are no targets; the bucket always is.
    isExcluded: (id) => id !== null && (id === group.id || isGroupDescendant(group.id, id)),
    drop: (groupId) => changeGroupParent(group.id, groupId),
  });
}

function headerGroupId(header) {
  const raw = header.dataset.groupId;
  return raw === 'null' ? null : Number(raw);
}

function dropTargetAt(x, y, isExcluded) {
  const el = document.elementFromPoint(x, y);
  const header = el && el.closest('.tree-group-header[data-group-id]');
  if (!header || isExcluded(headerGroupId(header))) return null;
  return header;
}

function makeGhost([icon, name, sub]) {
  const ghost = document.createElement('div');
  ghost.className = 'server-drag-ghost';
  const i = document.createElement('span');
  i.className = 'server-drag-ghost-icon';
  i.textContent = icon;
  const n = document.createElement('span');
  n.className = 'server-drag-ghost-name';
  n.textContent = name;
  const s = document.createElement('span');
  s.className = 'server-drag-ghost-sub';
  s.textContent = sub ?? '';
  ghost.append(i, n, s);
  return ghost;
}

function startTreeDrag(e, rowEl, { ghost: ghostParts, isExcluded, drop }) {
  if (e.button !== 0) return;
  const startX = e.clientX;
  const startY = e.clientY;
  let began = false;
  let ghost = null;
  let frame = null;
  let pointer = { x: startX, y: startY };
  let pos = { x: startX + 12, y: startY - 10 };
  let target = null;

  const place = () => {
    ghost.style.transform = `translate(${pos.x}px, ${pos.y}px)`;
  };
  const follow = () => {
    pos.x += (pointer.x + 12 - pos.x) * 0.2;
    pos.y += (pointer.y - 10 - pos.y) * 0.2;
    place();
    frame = requestAnimationFrame(follow);
  };
  const begin = () => {
    began = true;
    rowEl.classList.add('dragging');
    document.body.style.userSelect = 'none';
    document.body.style.cursor = 'grabbing';
    ghost = makeGhost(ghostParts);
    ghost.style.scale = '0.9';
    ghost.style.opacity = '0';
    place();
    document.body.appendChild(ghost);
    requestAnimationFrame(() => {
      if (!ghost) return;
      ghost.style.opacity = '0.85';
      ghost.style.scale = '1';
    });
    frame = requestAnimationFrame(follow);
  };
  const setTarget = (next) => {
    if (next === target) return;
    if (target) target.classList.remove('drag-over');
    target = next;
    if (target) target.classList.add('drag-over');
  };
  const onMove = (ev) => {
    pointer = { x: ev.clientX, y: ev.clientY };
    if (!began) {
      if (Math.abs(ev.clientX - startX) < DRAG_THRESHOLD && Math.abs(ev.clientY - startY) < DRAG_THRESHOLD) return;
      begin();
    }
    setTarget(dropTargetAt(ev.clientX, ev.clientY, isExcluded));
  };
  const onUp = (ev) => {
    document.removeEventListener('mousemove', onMove);
    document.removeEventListener('mouseup', onUp);
    document.body.style.userSelect = '';
    document.body.style.cursor = '';
    if (frame !== null) cancelAnimationFrame(frame);
    frame = null;
    if (ghost) {
      const g = ghost;
      ghost = null;
      g.style.opacity = '0';
      g.style.scale = '0.85';
      setTimeout(() => g.remove(), 120);
    }
    if (!began) return;
    rowEl.classList.remove('dragging');
    setTarget(null);
    swallowNextClick();
    const header = dropTargetAt(ev.clientX, ev.clientY, isExcluded);
    if (header) drop(headerGroupId(header));
  };
  document.addEventListener('mousemove', onMove);
  document.addEventListener('mouseup', onUp);
}

// The click that a drag's release produces must not open a dialog or toggle a group; a click
// that never comes must not eat the user's next one, so the guard lives only for this task.
function swallowNextClick() {
  const stop = (ev) => {
    ev.stopPropagation();
    ev.preventDefault();
  };
  window.addEventListener('click', stop, true);
  setTimeout(() => window.removeEventListener('click', stop, true), 0);
}

// ---- context menus ----------------------------------------------------------------------------

let serverMenu = null;
let groupMenu = null;

function menuItem(id, icon, text, danger, action) {
  const item = document.createElement('div');
  item.className = danger ? 'context-item danger' : 'context-item';
  item.id = id;
  const i = document.createElement('span');
  i.className = 'context-item-icon';
  i.textContent = icon;
  item.append(i, document.createTextNode(text));
  item.addEventListener('click', action);
  return item;
}

function separator() {
  const sep = document.createElement('div');
  sep.className = 'context-separator';
  return sep;
}

function buildMenus() {
  // Entries for the SFTP tab and the group manager join these menus when those views exist.
  serverMenu = document.createElement('div');
  serverMenu.className = 'context-menu hidden';
  serverMenu.id = 'context-menu';
  const runForTarget = (fn) => () => {
    const target = state.contextTarget;
    if (target) fn(target);
    hideContextMenu();
  };
  serverMenu.append(
    menuItem('ctx-connect', '⌨', '터미널 연결', false, runForTarget((s) => openTab(s))),
    menuItem('ctx-edit', '✎', '편집', false, runForTarget((s) => openServerModal(s))),
    separator(),
    menuItem('ctx-delete', '✕', '삭제', true, runForTarget((s) => confirmDeleteServer(s))),
  );

  groupMenu = document.createElement('div');
  groupMenu.className = 'context-menu hidden';
  groupMenu.id = 'group-ctx-menu';
  groupMenu.append(
    menuItem('group-ctx-add-server', '+', '서버추가', false, () => {
      const group = state.groupCtxTarget;
      hideGroupCtxMenu();
      if (group) openServerModal(null, { groupId: group.id });
    }),
  );
  document.body.append(serverMenu, groupMenu);

  document.addEventListener('click', (e) => {
    if (!serverMenu.classList.contains('hidden') && !serverMenu.contains(e.target)) hideContextMenu();
    if (!groupMenu.classList.contains('hidden') && !groupMenu.contains(e.target)) hideGroupCtxMenu();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && !groupMenu.classList.contains('hidden')) {
      e.preventDefault();
      e.stopPropagation();
      hideGroupCtxMenu();
    }
  }, true);
}


function placeMenu(menu, x, y, reserveX, reserveY) {
  menu.style.left = `${Math.max(0, Math.min(x, window.innerWidth - reserveX))}px`;
  menu.style.top = `${Math.max(0, Math.min(y, window.innerHeight - reserveY))}px`;
  menu.classList.remove('hidden');
}

export function showContextMenu(x, y, server) {
  hideGroupCtxMenu();
  state.contextTarget = server;
  placeMenu(serverMenu, x, y, 168, 128);
}

export function hideContextMenu() {
  if (serverMenu) serverMenu.classList.add('hidden');
  state.contextTarget = null;
}

export function showGroupCtxMenu(x, y, group) {
  hideContextMenu();
  state.groupCtxTarget = group;
  placeMenu(groupMenu, x, y, 140, 112);
}

export function hideGroupCtxMenu() {
  if (groupMenu) groupMenu.classList.add('hidden');
  state.groupCtxTarget = null;
}

// ---- set-up when the module loads -------------------------------------------------------------

// Links the catalogue's style sheet once, so the page frame's index.html needs no edit for it.
export function ensureCatalogueStyles() {
  if (document.getElementById('catalogue-css')) return;
  const link = document.createElement('link');
  link.id = 'catalogue-css';
  link.rel = 'stylesheet';
  link.href = new URL('./catalogue.css', import.meta.url).href;
  document.head.appendChild(link);
}

function initServerTree() {
  if (document.getElementById('context-menu')) return;
  ensureCatalogueStyles();
  buildMenus();
  const add = document.getElementById('btn-add-server');
  if (add) add.addEventListener('click', () => openServerModal(null));
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', initServerTree, { once: true });
else initServerTree();
