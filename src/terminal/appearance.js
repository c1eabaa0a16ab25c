// The terminal appearance settings in use: kept in local storage under "kestrom_settings",
// applied to every terminal tab, to the tab surfaces and to the window's translucency, and the
// font-size keys. The values themselves are settings-values.js; the settings panel is
// settings-panel.js.
import { invoke } from '../base/bridge.js';
import { parseTermSettings, colorWithOpacity, clampBgOpacity, settingsOptions } from './settings-values.js';
import { terminalTabs } from './tab-state.js';
import { fitTerminal } from './emulator.js';

export const SETTINGS_KEY = 'kestrom_settings';

export function loadTermSettings() {
  let text = null;
  try {
    text = localStorage.getItem(SETTINGS_KEY);
  } catch (_) {
    text = null;
  }
  return parseTermSettings(text);
}

// Read once while the page script is evaluated.
export let termSettings = loadTermSettings();

export function setTermSettings(next) {
  termSettings = next;
}

export function saveTermSettings(settings) {
  try {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify(settings));
  } catch (_) {
    /* ignored */
  }
}

export function applyTerminalSurface(element, settings) {
  if (!element) return;
  element.style.setProperty('--terminal-bg', colorWithOpacity(settings.bgColor, settings.bgOpacity));
}

export function applyAppTransparency(settings) {
  document.documentElement.style.setProperty(
    '--terminal-bg',
    colorWithOpacity(settings.bgColor || '#000000', settings.bgOpacity),
  );
  invoke('set_window_transparency', { opacity: clampBgOpacity(settings.bgOpacity) }).catch(() => {});
}

export function applyToTerminal(term, settings) {
  Object.assign(term.options, settingsOptions(settings));
}

export function applySettingsToAllTabs(settings) {
  applyAppTransparency(settings);
  for (const tab of terminalTabs.values()) {
    applyToTerminal(tab.term, settings);
    applyTerminalSurface(tab.containerEl, settings);
    if (tab.term.element) fitTerminal(tab);
  }
}

// Meta with "+" or "=" grows the font by one point (up to 32), with "-" shrinks it (down to 8);
// the settings are saved and applied again in both cases, also at a bound.
function onFontSizeKey(e) {
  if (!e.metaKey) return;
  let size = termSettings.fontSize;
  if (e.key === '+' || e.key === '=') size = Math.min(32, size + 1);
  else if (e.key === '-') size = Math.max(8, size - 1);
  else return;
  e.preventDefault();
  const next = { ...termSettings, fontSize: size };
  setTermSettings(next);
  saveTermSettings(next);
  applySettingsToAllTabs(next);
}

export function initFontSizeKeys() {
  window.addEventListener('keydown', onFontSizeKey);
}
