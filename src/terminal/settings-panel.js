// The settings dialog's terminal panel: the form filled from the settings in use, every change
// saved and applied at once, and the live preview terminal. The settings dialog itself is the
// frame's; main.js hands it this panel's open, shown and closed steps.
import { byId } from '../base/dom.js';
import { FONTS, clampBgOpacity, getBgColorLabel } from './settings-values.js';
import { createEmulator } from './emulator.js';
import {
  termSettings,
  setTermSettings,
  saveTermSettings,
  applySettingsToAllTabs,
  applyAppTransparency,
  applyTerminalSurface,
  applyToTerminal,
} from './appearance.js';
import { terminalState } from './tab-state.js';

export function updateSwatchSelection(bg) {
  document.querySelectorAll('#bg-color-row .bg-swatch').forEach((sw) => {
    const radio = sw.querySelector('input[name="bg_color"]');
    if (sw.dataset.color) sw.classList.toggle('selected', sw.dataset.color === bg);
    else sw.classList.toggle('selected', !!(radio && radio.checked));
  });
}

export function renderTerminalSettings() {
  const fontSel = byId('setting-font-family');
  fontSel.replaceChildren(
    ...FONTS.map(([label, value]) => {
      const opt = document.createElement('option');
      opt.value = value;
      opt.textContent = label;
      opt.selected = value === termSettings.fontFamily;
      return opt;
    }),
  );
  byId('setting-font-size').value = termSettings.fontSize;
  document.querySelectorAll('input[name="cursor_style"]').forEach((r) => {
    r.checked = r.value === termSettings.cursorStyle;
  });
  byId('setting-cursor-blink').checked = !!termSettings.cursorBlink;

  const custom = byId('setting-bg-custom');
  let matched = false;
  document.querySelectorAll('input[name="bg_color"]').forEach((r) => {
    r.checked = r.value !== 'custom' && r.value === termSettings.bgColor;
    matched = matched || r.checked;
  });
  if (!matched) {
    document.querySelector('input[name="bg_color"][value="custom"]').checked = true;
    if (/^#[0-9a-fA-F]{6}$/.test(termSettings.bgColor)) custom.value = termSettings.bgColor;
    custom.classList.remove('hidden');
  } else {
    custom.classList.add('hidden');
  }
  byId('bg-color-name').textContent = getBgColorLabel(termSettings.bgColor);
  updateSwatchSelection(termSettings.bgColor);

  const pct = Math.round(clampBgOpacity(termSettings.bgOpacity) * 100);
  byId('setting-bg-opacity').value = pct;
  byId('setting-bg-opacity-value').textContent = `${pct}%`;
}

export function currentFormSettings() {
  const size = parseInt(byId('setting-font-size').value, 10);
  const cursor = document.querySelector('input[name="cursor_style"]:checked');
  const bg = document.querySelector('input[name="bg_color"]:checked');
  let bgColor = termSettings.bgColor;
  if (bg) bgColor = bg.value === 'custom' ? byId('setting-bg-custom').value : bg.value;
  return {
    ...termSettings,
    fontFamily: byId('setting-font-family').value,
    fontSize: Number.isFinite(size) ? size : 13,
    cursorStyle: cursor ? cursor.value : 'block',
    cursorBlink: byId('setting-cursor-blink').checked,
    bgColor,
    bgOpacity: clampBgOpacity(Number(byId('setting-bg-opacity').value) / 100),
  };
}

export function applySettingsToPreview(settings) {
  if (!terminalState.previewTerm) return;
  applyAppTransparency(settings);
  applyTerminalSurface(byId('terminal-preview'), settings);
  applyToTerminal(terminalState.previewTerm, settings);
  requestAnimationFrame(() => {
    try {
      terminalState.previewFit?.fit();
    } catch (_) {
      /* closed */
    }
  });
}

export function onSettingChange() {
  const next = currentFormSettings();
  setTermSettings(next);
  saveTermSettings(next);
  applySettingsToAllTabs(next);
  applySettingsToPreview(next);
}

// Creates the preview terminal the first time the panel is shown; later showings apply the
// form's settings to it.
export function initPreviewTerm() {
  if (terminalState.previewTerm) {
    applySettingsToPreview(currentFormSettings());
    return;
  }
  const container = byId('terminal-preview');
  const { term, fitAddon } = createEmulator(termSettings, {
    rows: 5,
    cols: 40,
    disableStdin: true,
    scrollback: 0,
  });
  applyTerminalSurface(container, termSettings);
  term.open(container);
  term.write('\x1b[32m$\x1b[0m ssh admin@example.com\r\n');
  term.write('Welcome to Ubuntu 24.04 LTS\r\n');
  term.write('\x1b[32madmin@example\x1b[0m:\x1b[34m~\x1b[0m$ ');
  terminalState.previewTerm = term;
  terminalState.previewFit = fitAddon;
  requestAnimationFrame(() => {
    try {
      fitAddon.fit();
    } catch (_) {
      /* closed meanwhile */
    }
  });
}

export function disposePreviewTerm() {
  if (!terminalState.previewTerm) return;
  terminalState.previewTerm.dispose();
  terminalState.previewTerm = null;
  terminalState.previewFit = null;
}

export function initTerminalSettingsForm() {
  byId('setting-font-family').addEventListener('change', onSettingChange);
  byId('setting-font-size').addEventListener('change', onSettingChange);
  byId('setting-bg-opacity').addEventListener('input', () => {
    byId('setting-bg-opacity-value').textContent = `${byId('setting-bg-opacity').value}%`;
    onSettingChange();
  });
  document.querySelectorAll('input[name="cursor_style"]').forEach((r) => {
    r.addEventListener('change', onSettingChange);
  });
  byId('setting-cursor-blink').addEventListener('change', onSettingChange);

  const custom = byId('setting-bg-custom');
  document.querySelectorAll('input[name="bg_color"]').forEach((r) => {
    r.addEventListener('change', () => {
      if (r.value === 'custom') {
        custom.classList.remove('hidden');
        updateSwatchSelection(null);
        custom.click();
        return;
      }
      custom.classList.add('hidden');
      byId('bg-color-name').textContent = getBgColorLabel(r.value);
      updateSwatchSelection(r.value);
      onSettingChange();
    });
  });
  custom.addEventListener('input', () => {
    byId('bg-color-name').textContent = getBgColorLabel(custom.value);
    document.querySelector('input[name="bg_color"][value="custom"]').checked = true;
    updateSwatchSelection(null);
    onSettingChange();
  });
}

// The panel as the settings dialog takes it (see frame/settings.js).
export const terminalSettingsPanel = {
  open: renderTerminalSettings,
  shown: initPreviewTerm,
  closed: disposePreviewTerm,
};
