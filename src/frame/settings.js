// The settings dialog's frame (its tabs, opening and closing) and the about dialog. The
// panels' contents belong to the features that own them: main.js hands each panel in as
// { open(), shown(), closed() }: open when the dialog opens, shown when its tab is shown,
// closed when the dialog closes.
import { invoke } from '../base/bridge.js';
import { byId } from '../base/dom.js';

// Panel name (the tab's data-tab) -> its steps, handed over by main.js.
let panels = {};

// Only the panels that this build has are in the dialog; an unknown name shows the first.
function settingsTabNames() {
  return [...document.querySelectorAll('#settings-overlay .settings-tab')].map((b) => b.dataset.tab);
}

const isOpen = () => !byId('settings-overlay').classList.contains('hidden');

// The dialog is centred when it opens, changes panel or the window changes size, and stays where
// it is while its panel's content grows or shrinks (the backup status box coming and going): a
// control must not move under a pointer on its way to it. It grows down to the window's bottom
// margin (10 % of the height, as centred at its highest), where its panel starts to scroll.
function centreSettingsDialog() {
  const overlay = byId('settings-overlay');
  const box = overlay.querySelector('.settings-modal');
  box.style.marginTop = '0px';
  box.style.maxHeight = '';
  const room = overlay.clientHeight;
  const top = Math.max(0, Math.round((room - box.offsetHeight) / 2));
  box.style.marginTop = `${top}px`;
  box.style.maxHeight = `${Math.max(box.offsetHeight, Math.round(room * 0.9) - top)}px`;
}

export function switchSettingsTab(name) {
  const names = settingsTabNames();
  const shown = names.includes(name) ? name : names[0];
  document.querySelectorAll('#settings-overlay .settings-tab').forEach((b) => {
    b.classList.toggle('active', b.dataset.tab === shown);
  });
  for (const n of names) byId(`panel-${n}`)?.classList.toggle('hidden', n !== shown);
  panels[shown]?.shown?.();
  if (isOpen()) centreSettingsDialog();
}

export function openSettingsModal(tab = 'groups') {
  for (const panel of Object.values(panels)) panel.open?.();
  switchSettingsTab(tab);
  byId('settings-overlay').classList.remove('hidden');
  centreSettingsDialog();
}

export function closeSettingsModal() {
  byId('settings-overlay').classList.add('hidden');
  for (const panel of Object.values(panels)) panel.closed?.();
}

export const openAboutDialog = () => byId('about-overlay').classList.remove('hidden');

// Installs the dialogs' handlers (once, while the page script is evaluated).
export function initSettingsFrame({ panels: handed }) {
  panels = handed;
  document.querySelectorAll('#settings-overlay .settings-tab').forEach((b) => {
    b.addEventListener('click', () => switchSettingsTab(b.dataset.tab));
  });
  byId('settings-close').addEventListener('click', closeSettingsModal);
  byId('settings-overlay').addEventListener('click', (e) => {
    if (e.target === e.currentTarget) closeSettingsModal();
  });
  window.addEventListener('resize', () => {
    if (isOpen()) centreSettingsDialog();
  });

  const about = byId('about-overlay');
  byId('about-close').addEventListener('click', () => about.classList.add('hidden'));
  about.addEventListener('click', (e) => {
    if (e.target === e.currentTarget) about.classList.add('hidden');
  });
  byId('about-manual-btn').addEventListener('click', async () => {
    try {
      await invoke('open_user_manual');
    } catch (err) {
      window.alert(`매뉴얼을 열 수 없습니다: ${err === null || err === undefined ? '' : err}`);
    }
  });
}
