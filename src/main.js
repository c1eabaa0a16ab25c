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
//   settings panels                         terminal -> frame (the settings dialog)
//   openSftp(server, login?)                the SFTP tab, once it exists -> catalogue (server
//                                           menu, connection dialog), through `sftp` below
// What happened elsewhere (a tab opened, the catalogue reloaded) travels on base/bus.js.
import { setPlatformMarks, initWindowFocusEffect } from './base/platform.js';
import { showPlaceholder } from './workspace/tabs.js';
import { initPane1, initPanes, initResizeObserver } from './workspace/panes.js';
import { initTerminalTabs, openTab, closeServerTerminals } from './terminal/tabs.js';
import { initTerminalOutput } from './terminal/output.js';
import { termSettings, applyAppTransparency, initFontSizeKeys } from './terminal/appearance.js';
import { fitShownTerminals, fitEveryTerminalSoon, fitActiveTerminal } from './terminal/emulator.js';
import { initTerminalSettingsForm, terminalSettingsPanel } from './terminal/settings-panel.js';
import { loadData } from './catalogue/data.js';
import { ensureCatalogueStyles } from './catalogue/templates.js';
import { initServerEditor, showUserPicker } from './catalogue/editor.js';
import { initServerTree, buildServerTree } from './catalogue/tree.js';
import { initAppTitle } from './frame/title.js';
import { initDashboard } from './frame/dashboard.js';
import { initSidebar, initResizeHandle } from './frame/sidebar.js';
import { initSettingsFrame, openSettingsModal, openAboutDialog } from './frame/settings.js';

const terminal = { openTerminal: openTab, closeTerminals: closeServerTerminals };
const catalogue = { pickLogin: showUserPicker };
// The SFTP tab joins here: its openSftp is handed to the catalogue beside openTerminal, and it
// takes pickLogin and openTerminal in turn.
const sftp = {};

setPlatformMarks();
initAppTitle();

// The catalogue's style sheet and dialogs first: their elements follow the page's markup in
// this order (connection dialog, editor, picker, then the tree's menus).
ensureCatalogueStyles();
initServerEditor({ ...terminal, ...sftp });
initServerTree({ ...terminal, ...sftp });

initDashboard(terminal);
initTerminalSettingsForm();
initPanes({ fitShown: fitShownTerminals, fitAll: fitEveryTerminalSoon });
initSidebar({
  fitActive: fitActiveTerminal,
  menu: { 'smenu-settings': () => openSettingsModal('groups'), 'smenu-about': openAboutDialog },
});
initSettingsFrame({ panels: { terminal: terminalSettingsPanel } });
// Terminal tabs register first, so they come first wherever the panes walk all tabs.
initTerminalTabs(catalogue);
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
