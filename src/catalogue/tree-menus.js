// The tree's context menus: the server menu (open a terminal, edit, delete) and the group menu
// (add a server to the group). Any click outside a menu closes it; Escape closes the group menu.
import { state } from '../base/state.js';
import { el } from '../base/dom.js';
import { menuItem, separator, placeMenu } from '../ui/menus.js';
import { openServerModal, confirmDeleteServer } from './editor.js';

let serverMenu = null;
let groupMenu = null;

// Builds both menus once; `openTerminal(server)` is handed over by main.js.
export function buildMenus({ openTerminal }) {
  // Entries for the SFTP tab and the group manager join these menus when those views exist.
  serverMenu = el('div', 'context-menu hidden');
  serverMenu.id = 'context-menu';
  const runForTarget = (fn) => () => {
    const target = state.contextTarget;
    if (target) fn(target);
    hideContextMenu();
  };
  serverMenu.append(
    menuItem('ctx-connect', '⌨', '터미널 연결', false, runForTarget((s) => openTerminal(s))),
    menuItem('ctx-edit', '✎', '편집', false, runForTarget((s) => openServerModal(s))),
    separator(),
    menuItem('ctx-delete', '✕', '삭제', true, runForTarget((s) => confirmDeleteServer(s))),
  );

  groupMenu = el('div', 'context-menu hidden');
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
