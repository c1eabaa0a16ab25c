// The sidebar's server tree: the nested groups with their stored collapse state, the server
// rows, and the status dots, which follow the open tabs ("tabs-changed", "terminal-opened").
// The tree rebuilds itself on "catalogue-changed". Its drags are tree-drag.js, its menus
// tree-menus.js, the dialogs it opens editor.js.
import { state } from '../base/state.js';
import { on } from '../base/bus.js';
import { el, byId } from '../base/dom.js';
import { openTabs, tabRecord } from '../workspace/tabs.js';
import { buildGroupTree, shownDepth, SHOWN_DEPTH_LIMIT } from './data.js';
import { UNGROUPED_KEY, loadGroupCollapseState, setGroupCollapsedState, isCollapsed } from './collapse.js';
import { startServerDrag, startGroupDrag } from './tree-drag.js';
import { buildMenus, showContextMenu, showGroupCtxMenu } from './tree-menus.js';
import { openServerModal, openConnDialog } from './editor.js';

export function buildServerTree() {
  const container = byId('server-tree');
  if (!container) return;
  container.replaceChildren();
  const { roots } = buildGroupTree();
  const collapseState = loadGroupCollapseState();

  const byGroup = new Map();
  const ungrouped = [];
  for (const s of state.servers) {
    if (s.group_id == null) {
      ungrouped.push(s);
      continue;
    }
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
    return block;
  };
  const addServers = (node, depth, into) => {
    for (const s of byGroup.get(node.id) || []) {
      const row = makeServerItem(s);
      row.style.paddingLeft = `${28 + 14 * shownDepth(depth)}px`;
      into.appendChild(row);
    }
  };
  // Depth first without recursion. A group's sub-groups go inside its block, before its
  // servers; from SHOWN_DEPTH_LIMIT levels down they follow its block in the block that holds
  // it instead, so a chain of thousands of groups never nests the page as deep (collapsing such
  // a deep group hides only its own servers).
  const stack = [];
  for (let i = roots.length - 1; i >= 0; i--) stack.push({ node: roots[i], depth: 0, into: container });
  while (stack.length > 0) {
    const item = stack.pop();
    if (item.servers) {
      addServers(item.node, item.depth, item.servers);
      continue;
    }
    const { node, depth, into } = item;
    const block = renderGroup(node, depth);
    into.appendChild(block);
    const children = block.querySelector('.tree-group-children');
    const nested = depth < SHOWN_DEPTH_LIMIT;
    if (nested) stack.push({ node, depth, servers: children });
    else addServers(node, depth, children);
    for (let i = node.children.length - 1; i >= 0; i--) {
      stack.push({ node: node.children[i], depth: depth + 1, into: nested ? children : into });
    }
  }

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
  const block = el('div', 'tree-group');
  if (depth > 0) block.classList.add('tree-subgroup');
  if (collapsed) block.classList.add('collapsed');

  const header = el('div', 'tree-group-header');
  header.dataset.groupId = groupIdAttr;
  if (indent) header.style.paddingLeft = `${14 + 14 * shownDepth(depth)}px`;
  const folder = el('span', 'tree-group-icon', collapsed ? '📁' : '📂');
  header.append(el('span', 'tree-group-arrow', '▾'), folder, el('span', 'tree-group-name', name));

  const children = el('div', 'tree-group-children');

  header.addEventListener('click', () => {
    const nowCollapsed = block.classList.toggle('collapsed');
    setGroupCollapsedState(collapseKey, nowCollapsed);
    folder.textContent = nowCollapsed ? '📁' : '📂';
  });
  block.append(header, children);
  return block;
}

export function makeServerItem(server) {
  const row = el('div', 'tree-item');
  row.dataset.serverId = String(server.id);
  row.dataset.host = server.host ?? '';
  row.append(
    el('span', 'tree-item-status'),
    el('span', 'tree-item-icon', '⌨'),
    el('span', 'tree-item-name', server.name),
  );
  row.addEventListener('mousedown', (e) => startServerDrag(e, server, row));
  row.addEventListener('click', () => openConnDialog(server));
  row.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    showContextMenu(e.clientX, e.clientY, server);
  });
  return row;
}

// ---- status dots ----

const serverIdOf = (record) => (record && record.server ? record.server.id : undefined);

// Handed over by main.js: true while a drop upload of the server runs without a tab.
let sftpUploading = () => false;

// A row is `active` when the active tab is one of its server's, `connected` while any tab of
// its server is open or a drop upload of it runs; `connecting` (set when a terminal opens) is
// cleared here.
export function syncTreeStatus() {
  const container = byId('server-tree');
  if (!container) return;
  const open = new Set(openTabs().map((t) => serverIdOf(t.record)));
  const activeId = serverIdOf(tabRecord(state.activeTabId));
  for (const row of container.querySelectorAll('.tree-item')) {
    const id = Number(row.dataset.serverId);
    row.classList.remove('connected', 'connecting');
    row.classList.toggle('active', activeId === id);
    if (open.has(id) || sftpUploading(id)) row.classList.add('connected');
  }
}

export function setTreeItemConnecting(serverId) {
  const container = byId('server-tree');
  const row = container && container.querySelector(`.tree-item[data-server-id="${Number(serverId)}"]`);
  if (row) row.classList.add('connecting');
}

// ---- set-up ----

// Builds the menus and subscribes the tree to the bus; `openTerminal`, `openSftp`, `editGroup`
// and `sftpUploading` are handed over by main.js.
export function initServerTree(handed) {
  if (byId('context-menu')) return;
  if (handed.sftpUploading) sftpUploading = handed.sftpUploading;
  buildMenus(handed);
  const add = byId('btn-add-server');
  if (add) add.addEventListener('click', () => openServerModal(null));
  on('catalogue-changed', buildServerTree);
  on('tabs-changed', syncTreeStatus);
  on('terminal-opened', (server) => setTreeItemConnecting(server.id));
}
