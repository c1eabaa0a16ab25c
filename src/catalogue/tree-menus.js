// The tree's context menus: the server menu (open a terminal or the SFTP tab, edit, delete) and
// the group menu (add a server to the group, rename it in the group manager, delete it). Any
// click outside a menu closes it; Escape closes the group menu.
import { el } from '../base/dom.js';
import { menuItem, separator, placeMenu } from '../ui/menus.js';
import { catalogueState } from './catalogue-state.js';
import { openServerModal, confirmDeleteServer } from './editor.js';
import { deleteGroup } from './group-manager.js';

let serverMenu = null;
let groupMenu = null;

// Builds both menus once; `openTerminal(server)`, `openSftp(server)` and `editGroup(group)` (the
// settings dialog's group manager with that group's rename open) are handed over by main.js.
export function buildMenus({ openTerminal, openSftp, editGroup }) {
  serverMenu = el('div', 'context-menu hidden');
  serverMenu.id = 'context-menu';
  const runForTarget = (fn) => () => {
    const target = catalogueState.contextTarget;
    if (target) fn(target);
    hideContextMenu();
  };
  serverMenu.append(
    menuItem(
      'ctx-connect',
      '⌨',
      '터미널 연결',
      false,
      runForTarget((s) => openTerminal(s)),
    ),
    menuItem(
      'ctx-sftp',
      '⇄',
      'SFTP 연결',
      false,
      runForTarget((s) => openSftp(s)),
    ),
    menuItem(
      'ctx-edit',
      '✎',
      '편집',
      false,
      runForTarget((s) => openServerModal(s)),
    ),
    separator(),
    menuItem(
      'ctx-delete',
      '✕',
      '삭제',
      true,
      runForTarget((s) => confirmDeleteServer(s)),
    ),
  );

  groupMenu = el('div', 'context-menu hidden');
  groupMenu.id = 'group-ctx-menu';
  const runForGroup = (fn) => () => {
    const group = catalogueState.groupCtxTarget;
    hideGroupCtxMenu();
    if (group) fn(group);
  };
  groupMenu.append(
    menuItem(
      'group-ctx-add-server',
      '+',
      '서버추가',
      false,
      runForGroup((g) => openServerModal(null, { groupId: g.id })),
    ),
    separator(),
    menuItem('group-ctx-edit', '✎', '수정', false, runForGroup(editGroup)),
    separator(),
    menuItem('group-ctx-delete', '✕', '삭제', true, runForGroup(deleteGroup)),
  );
  document.body.append(serverMenu, groupMenu);

  document.addEventListener('click', (e) => {
    if (!serverMenu.classList.contains('hidden') && !serverMenu.contains(e.target)) hideContextMenu();
    if (!groupMenu.classList.contains('hidden') && !groupMenu.contains(e.target)) hideGroupCtxMenu();
  });
  document.addEventListener(
    'keydown',
    (e) => {
      if (e.key === 'Escape' && !groupMenu.classList.contains('hidden')) {
        e.preventDefault();
        e.stopPropagation();
        hideGroupCtxMenu();
      }
    },
    true,
  );
}

export function showContextMenu(x, y, server) {
  hideGroupCtxMenu();
  catalogueState.contextTarget = server;
  placeMenu(serverMenu, x, y, 168, 128);
}

export function hideContextMenu() {
  if (serverMenu) serverMenu.classList.add('hidden');
  catalogueState.contextTarget = null;
}

export function showGroupCtxMenu(x, y, group) {
  hideContextMenu();
  catalogueState.groupCtxTarget = group;
  placeMenu(groupMenu, x, y, 140, 112);
}

export function hideGroupCtxMenu() {
  if (groupMenu) groupMenu.classList.add('hidden');
  catalogueState.groupCtxTarget = null;
}
