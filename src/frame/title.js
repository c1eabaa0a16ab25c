// The build version in the document and window title, on the dashboard and in the about
// dialog, and the update badge when a newer version is published.
import { invoke } from '../base/bridge.js';
import { APP_NAME, currentShellWindow } from '../base/platform.js';
import { compareVersions, dashboardVersionLine } from './format.js';

export async function initAppTitle() {
  let version = '1.0.0.1';
  let buildDate = 'unknown';
  try {
    version = String(await invoke('app_build_version'));
  } catch (_) {
    /* keep default */
  }
  // The page's markup shows no version: the dashboard's line appears once it is known.
  const title = `${APP_NAME} ${version}`;
  document.title = title;
  const versionLine = document.querySelector('.dashboard-version');
  if (versionLine) versionLine.textContent = dashboardVersionLine(version);
  const aboutVersion = document.querySelector('.about-version');
  if (aboutVersion) aboutVersion.textContent = `Version ${version}`;
  try {
    buildDate = String(await invoke('app_build_date'));
  } catch (_) {
    /* keep default */
  }

  const aboutDate = document.querySelector('.about-build-date');
  if (aboutDate) {
    aboutDate.textContent = buildDate === 'unknown' ? 'Build date unknown' : `Build date ${buildDate}`;
  }

  try {
    const win = currentShellWindow();
    if (win && typeof win.setTitle === 'function') await win.setTitle(title);
  } catch (_) {
    /* the page's grant does not include retitling the window */
  }

  checkForUpdate(version);
}

export async function checkForUpdate(currentVersion) {
  try {
    const body = await invoke('fetch_remote_version');
    const parsed = JSON.parse(body);
    const ver = parsed !== null && typeof parsed === 'object' ? parsed.ver : undefined;
    if (typeof ver !== 'string' || ver === '') return;
    if (compareVersions(ver, currentVersion) !== 1) return;
    const badge = document.getElementById('dashboard-update-badge');
    if (!badge) return;
    badge.textContent = `새 버전 ${ver} 이용가능합니다. 관리자에게 문의하세요.`;
    badge.classList.remove('hidden');
  } catch (_) {
    /* every failure of the check is silent */
  }
}
