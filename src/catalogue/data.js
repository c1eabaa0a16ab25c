// The catalogue in the page: loading groups, servers and extra logins into the page state, the
// reload every change made in the page ends with ("catalogue-changed"), the nested group tree,
// and the moves of a server into a group and of a group under another parent.
// Loads without a window (the core is reached only when a function is called).
import { invoke } from '../base/bridge.js';
import { state } from '../base/state.js';
import { emit } from '../base/bus.js';
import { serverInput } from '../base/connection.js';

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

// Loads the catalogue again and tells every view that shows it (the tree rebuilds itself).
export async function reloadCatalogue() {
  await loadData();
  emit('catalogue-changed');
}

// True when following parents up from `id` comes back to `id` (a loop a catalogue written by
// hand or by an older program may hold).
function onParentLoop(byId, id) {
  const seen = new Set();
  let current = byId.get(id);
  while (current && current.parent_id != null && !seen.has(current.id)) {
    seen.add(current.id);
    if (current.parent_id === id) return true;
    current = byId.get(current.parent_id);
  }
  return false;
}

// Map of group id -> copy of the group with `children`, plus the roots, both in list order. A
// group whose parent is missing from the list, or which lies on a parent loop, is a root, so
// every group shows and every walk ends; a group below a loop stays under its parent.
export function buildGroupTree(groups = state.groups) {
  const byId = new Map(groups.map((g) => [g.id, g]));
  const map = new Map();
  for (const g of groups) map.set(g.id, { ...g, children: [] });
  const roots = [];
  for (const g of groups) {
    const node = map.get(g.id);
    const parent = g.parent_id != null ? map.get(g.parent_id) : undefined;
    if (parent && parent !== node && !onParentLoop(byId, g.id)) parent.children.push(node);
    else roots.push(node);
  }
  return { map, roots };
}

// The tree walked depth first (a group, then its sub-groups), as [node, depth] pairs.
export function walkGroupTree(roots) {
  const out = [];
  const visit = (node, depth) => {
    out.push([node, depth]);
    for (const child of node.children) visit(child, depth + 1);
  };
  for (const root of roots) visit(root, 0);
  return out;
}

// True when `candidateId` lies somewhere below `groupId`; a loop in the parents ends the walk.
export function isGroupDescendant(groupId, candidateId, groups = state.groups) {
  const byId = new Map(groups.map((g) => [g.id, g]));
  let current = byId.get(candidateId);
  const seen = new Set();
  while (current && current.parent_id != null && !seen.has(current.id)) {
    seen.add(current.id);
    if (current.parent_id === groupId) return true;
    current = byId.get(current.parent_id);
  }
  return false;
}

// Moves a server into a group (null: no group); a failed update leaves the tree as it was.
export async function changeServerGroup(serverId, groupId) {
  const server = state.servers.find((s) => s.id === serverId);
  const target = groupId ?? null;
  if (!server || (server.group_id ?? null) === target) return;
  try {
    await invoke('db_update_server', { server: serverInput({ ...server, group_id: target }) });
    await reloadCatalogue();
  } catch {
    // nothing is shown for a failed move
  }
}

// Puts a group under another parent (null: top level); never under itself or its own subtree.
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
