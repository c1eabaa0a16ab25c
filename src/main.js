// The page's composition root: it starts every feature and hands each the functions it needs
// of the others, so that no feature imports another (folders and their order: design.md, "The
// page's layers"; scripts/check-page-imports keeps them so). Phase 1 runs while this module is
// evaluated: platform marks, the title and update check, then every feature's handlers and event
// subscriptions. Phase 2 runs on DOMContentLoaded, strictly in order, waiting only for the
// catalogue load.
//
// Handed over here, and only here:
//   openTerminal(server, login?, command?)  terminal -> catalogue (server menu, connection
//                                           dialog), frame (dashboard cards)
//   closeTerminals(serverId)                terminal -> catalogue (deleting a server)
//   pickLogin(server, onPicked)             catalogue -> terminal (servers with extra logins)
//   fitShown, fitAll, fitActive             terminal -> workspace (layout changes), frame (sidebar)
//   settings panels                         terminal, catalogue -> frame (the settings dialog)
//   list tabs                               catalogue -> frame (the sidebar menu's entries)
//   editGroup(group)                        frame -> catalogue (the tree's group menu "✎ 수정")
//   isServerOpen(serverId)                  workspace -> catalogue (the server list's dots)
//   openSftp(server, login?)                sftp -> catalogue (server menu, connection dialog)
//   sftpUploading(serverId)                 sftp -> catalogue (tree dots of a drop upload)
//   terminalServerAt(x, y), shellSessionOf(serverId), showTerminalDropOverlay(serverId)
//                                           terminal -> sftp (files dropped onto a terminal)
// What happened elsewhere (a tab opened, the catalogue reloaded) travels on base/bus.js.
import { setPlatformMarks, initWindowFocusEffect } from './base/platform.js';
import { showPlaceholder, openTabs } from './workspace/tabs.js';
import { initPane1, initPanes, initResizeObserver } from './workspace/panes.js';
import { initTerminalTabs, openTab, closeServerTerminals } from './terminal/tabs.js';
import { initTerminalOutput } from './terminal/output.js';
import { termSettings, applyAppTransparency, initFontSizeKeys } from './terminal/appearance.js';
import { fitShownTerminals, fitEveryTerminalSoon, fitActiveTerminal } from './terminal/emulator.js';
import { initTerminalSettingsForm, terminalSettingsPanel } from './terminal/settings-panel.js';
import { terminalServerAt, shellSessionOf, showTerminalDropOverlay } from './terminal/drop-target.js';
import { loadData } from './catalogue/data.js';
import { ensureCatalogueStyles } from './catalogue/templates.js';
import { initServerEditor, showUserPicker } from './catalogue/editor.js';
import { initServerTree, buildServerTree } from './catalogue/tree.js';
import { initServicesEditor, openServicesModal } from './catalogue/services-editor.js';
import { initServerListPanel } from './catalogue/server-list.js';
import { initServiceListPanel } from './catalogue/service-list.js';
import { initNetworkPanel } from './catalogue/graph.js';
import { registerListTabs, openServerListTab, openServiceListTab, openNetworkTab } from './catalogue/list-tabs.js';
import { initGroupManager, renderGroupManagerList, editGroupRow } from './catalogue/group-manager.js';
import { initBackupPanel } from './catalogue/backup.js';
import { byId } from './base/dom.js';
import { initAppTitle } from './frame/title.js';
import { initDashboard } from './frame/dashboard.js';
import { initSidebar, initResizeHandle } from './frame/sidebar.js';
import { initSettingsFrame, openSettingsModal, openAboutDialog } from './frame/settings.js';
import { initSftp, openSftp, sftpUploading } from './sftp/browser.js';

const terminal = { openTerminal: openTab, closeTerminals: closeServerTerminals };
const terminalDrops = { terminalServerAt, shellSessionOf, showTerminalDropOverlay };
const catalogue = { pickLogin: showUserPicker };
const sftp = { openSftp, sftpUploading };

setPlatformMarks();
initAppTitle();

// The catalogue's style sheet and dialogs first: their elements follow the page's markup in
// this order (connection dialog, editor, picker, then the tree's menus).
ensureCatalogueStyles();
initServerEditor({ ...terminal, ...sftp, openServices: openServicesModal });
// The group menu's "✎ 수정": the settings dialog on its groups tab, that group's rename open.
const editGroup = (group) => {
  openSettingsModal('groups');
  editGroupRow(group.id);
};
initServerTree({ ...terminal, ...sftp, editGroup });
initServicesEditor();
// A server is open while any tab of it is (a terminal or its SFTP tab).
const isServerOpen = (id) => openTabs().some((t) => t.record.server?.id === id);
initServerListPanel(byId('server-list-panel'), { ...terminal, ...sftp, isServerOpen });
initServiceListPanel(byId('service-list-panel'), { openNetworkTab });
initNetworkPanel(byId('network-panel'));
initGroupManager(byId('panel-groups'));
initBackupPanel(byId('panel-backup'));

initDashboard(terminal);
initTerminalSettingsForm();
initPanes({ fitShown: fitShownTerminals, fitAll: fitEveryTerminalSoon });
initSidebar({
  fitActive: fitActiveTerminal,
  menu: {
    'smenu-server-list': openServerListTab,
    'smenu-service-list': openServiceListTab,
    'smenu-settings': () => openSettingsModal('groups'),
    'smenu-about': openAboutDialog,
  },
});
initSettingsFrame({ panels: { groups: { open: renderGroupManagerList }, terminal: terminalSettingsPanel } });
// Terminal tabs register first, so they come first wherever the panes walk all tabs.
initTerminalTabs(catalogue);
initSftp({ ...terminal, ...terminalDrops, ...catalogue });
registerListTabs();
initTerminalOutput();
initFontSizeKeys();

async function startUp() {
  applyAppTransparency(termSettings);
  initPane1();
  try {
    await loadData();
  } catch (_) {
    return; // without the catalogue the rest of the start-up does not run
  }
  buildServerTree();
  initResizeHandle();
  initResizeObserver();
  showPlaceholder(1);
  initWindowFocusEffect();
}

document.addEventListener('DOMContentLoaded', startUp);
