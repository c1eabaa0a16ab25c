// Page entry. Phase 1 runs while this module is evaluated: platform marks, the title and
// update check, the settings, and every handler and event subscription. Phase 2 runs on
// DOMContentLoaded, strictly in order, waiting only for the catalogue load.
import {
  setPlatformMarks, initPane1, showPlaceholder, initWindowFocusEffect,
} from './page/shell.js';
import { initAppTitle, initDashboard } from './page/dashboard.js';
import { termSettings, applyAppTransparency, initTerminalSettingsForm } from './page/terminal-settings.js';
import { initPanes } from './page/panes.js';
import { initSettingsFrame, initResizeHandle, initResizeObserver } from './page/settings.js';
import { initTerminalTabs } from './page/terminal-tabs.js';
import { loadData, buildServerTree } from './page/server-tree.js';
import './page/server-editor.js';

setPlatformMarks();
initAppTitle();

initDashboard();
initTerminalSettingsForm();
initPanes();
initSettingsFrame();
initTerminalTabs();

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
