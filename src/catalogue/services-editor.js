// The services dialog of one server (its cards), the service editor with its type-dependent
// fields and related servers, the web-service menu, and the opening of service links through
// the shell's opener. Links carry no href, so WebKit never follows one itself; the opener's own
// scope check decides what opens.
import { invoke } from '../base/bridge.js';
import { state } from '../base/state.js';
import { byId, focusWhenShown } from '../base/dom.js';
import { openAddress } from '../base/platform.js';
import { confirmDialog } from '../ui/dialogs.js';
import { menuItem, placeMenu } from '../ui/menus.js';
import { overlay } from './templates.js';
import { latestOnly } from './latest.js';
import {
  svcIcon,
  svcLabel,
  svcFieldsShown,
  hostPort,
  readServicePort,
  SVC_TYPES,
  SVC_ICONS,
  SVC_LABELS,
} from './service-rules.js';
import { textEl, button, closeOnDimClick } from './view-dom.js';

const SERVICES_TEMPLATE = `
<div class="modal services-modal" role="dialog">
  <div class="modal-header">
    <span id="services-title" class="modal-title-text"></span>
    <button type="button" class="modal-close" id="services-close">✕</button>
  </div>
  <div class="modal-body"><div class="services-list" id="services-list"></div></div>
  <div class="modal-footer"><button type="button" class="btn-primary" id="btn-service-add">+ 서비스 추가</button></div>
</div>`;

const typeRadio = (t, checked) =>
  `<label class="radio-label svc-type-option"><input type="radio" name="svc_type" value="${t}"${checked ? ' checked' : ''}> ${SVC_ICONS[t]} ${SVC_LABELS[t]}</label>`;

const EDIT_TEMPLATE = `
<div class="modal service-edit-modal" role="dialog">
  <div class="modal-header">
    <span id="service-edit-title"></span>
    <button type="button" class="modal-close" id="service-edit-close">✕</button>
  </div>
  <div class="modal-body">
    <input type="hidden" id="svc-field-id"><input type="hidden" id="svc-field-server-id">
    <div class="svc-edit-server-name" id="svc-edit-server-name"></div>
    <div class="form-group"><div class="radio-group svc-type-group">${SVC_TYPES.map((t, i) => typeRadio(t, i === 0)).join('')}</div></div>
    <div class="form-group"><label for="svc-field-name">서비스 이름 *</label><input type="text" id="svc-field-name" placeholder="예: 메인 홈페이지"></div>
    <div class="form-group" id="svc-group-url"><label for="svc-field-url">URL</label><input type="text" id="svc-field-url" placeholder="https://example.com"></div>
    <div class="form-row" id="svc-group-host">
      <div class="form-group flex-2"><label for="svc-field-host">호스트</label><input type="text" id="svc-field-host" placeholder="127.0.0.1"></div>
      <div class="form-group"><label for="svc-field-port">포트</label><input type="number" id="svc-field-port" placeholder="3306"></div>
    </div>
    <div class="form-group" id="svc-group-username"><label for="svc-field-username">사용자명</label><input type="text" id="svc-field-username" placeholder="root"></div>
    <div class="form-group"><label for="svc-related-select">관련 서버</label>
      <div class="group-input-wrap"><select id="svc-related-select"></select><button type="button" class="btn-sm" id="btn-svc-related-add">추가</button></div>
      <div class="svc-related-list" id="svc-related-list"></div>
    </div>
    <div class="form-group"><label for="svc-field-notes">메모</label><textarea id="svc-field-notes" rows="2" placeholder="추가 정보"></textarea></div>
  </div>
  <div class="modal-footer">
    <button type="button" class="btn-ghost" id="btn-service-edit-cancel">취소</button>
    <button type="button" class="btn-primary" id="btn-service-edit-save">저장</button>
  </div>
</div>`;

let servicesTarget = null;
let webSvcContextUrl = null;
const nextListDraw = latestOnly();
let saving = false;
// Who redraws after a save while the service list tab is the active view (the list tab sets it).
let serviceListRedraw = null;

export const getServicesTarget = () => servicesTarget;
export function setServicesTarget(server) {
  servicesTarget = server;
}
export function onServiceSaved(redraw) {
  serviceListRedraw = redraw;
}

// ---- services dialog --------------------------------------------------------------------------

export function openServicesModal(server) {
  servicesTarget = server;
  const title = `${server.name} — 서비스 관리`;
  byId('services-title').textContent = title;
  byId('services-title').title = title;
  byId('services-overlay').classList.remove('hidden');
  renderServicesList(server.id);
}

export function closeServicesModal() {
  byId('services-overlay').classList.add('hidden');
  servicesTarget = null;
}

// The detail line of a card or table cell: the URL as a link, else host:port, else nothing.
export function serviceDetail(svc, linkClass) {
  if (svc.url) {
    const a = textEl('a', linkClass, svc.url, true);
    a.dataset.url = svc.url;
    return a;
  }
  const hp = hostPort(svc);
  return hp ? textEl('span', 'svc-hostport', hp, true) : null;
}

function serviceCard(svc, serverId) {
  const card = document.createElement('div');
  card.className = 'service-card';
  card.appendChild(textEl('span', 'service-card-icon', svcIcon(svc.service_type)));
  const info = document.createElement('div');
  info.className = 'service-card-info';
  const head = document.createElement('div');
  head.className = 'service-card-head';
  head.append(
    textEl('span', 'service-card-name', svc.name, true),
    textEl('span', 'service-card-type', svcLabel(svc.service_type)),
  );
  info.appendChild(head);
  const detail = serviceDetail(svc, 'svc-link');
  if (detail) {
    const line = document.createElement('div');
    line.className = 'service-card-detail';
    line.appendChild(detail);
    info.appendChild(line);
  }
  if (svc.username) info.appendChild(textEl('div', 'service-card-user', `사용자: ${svc.username}`, true));
  if (svc.notes) info.appendChild(textEl('div', 'service-card-notes', svc.notes, true));
  const actions = document.createElement('div');
  actions.className = 'service-card-actions';
  actions.append(
    button('btn-sm', '편집', null, () => openServiceEditModal(svc)),
    button('btn-sm danger', '삭제', null, () => deleteServiceAndRedraw(svc, () => renderServicesList(serverId))),
  );
  card.append(info, actions);
  return card;
}

// Asks, deletes the service and redraws; a failed delete leaves the view as it was.
export async function deleteServiceAndRedraw(svc, redraw) {
  if (!(await confirmDialog(`"${svc.name}" 서비스를 삭제하시겠습니까?`, '삭제'))) return;
  try {
    await invoke('db_delete_service', { id: svc.id });
  } catch (_) {
    return;
  }
  await redraw();
}

export async function renderServicesList(serverId) {
  const isCurrent = nextListDraw();
  const list = byId('services-list');
  list.replaceChildren();
  let services = [];
  try {
    services = await invoke('db_get_services', { serverId });
  } catch (_) {
    return;
  }
  if (!isCurrent()) return;
  if (services.length === 0) {
    list.replaceChildren(textEl('div', 'services-empty', '등록된 서비스가 없습니다.'));
    return;
  }
  list.replaceChildren(...services.map((svc) => serviceCard(svc, serverId)));
}

// ---- service editor ---------------------------------------------------------------------------

const serverById = (id) => state.servers.find((s) => s.id === id);
const serverLabel = (s) => (s.group_name ? `[${s.group_name}] ${s.name}` : s.name);

export function toggleSvcFields(type) {
  const shown = svcFieldsShown(type);
  byId('svc-group-url').classList.toggle('hidden', !shown.url);
  byId('svc-group-host').classList.toggle('hidden', !shown.host);
  byId('svc-group-username').classList.toggle('hidden', !shown.username);
}

const shownRelatedIds = () =>
  [...byId('svc-related-list').querySelectorAll('.svc-related-item')].map((r) => Number(r.dataset.id));
const ownServerId = () => (byId('svc-field-server-id').value === '' ? null : Number(byId('svc-field-server-id').value));

export function renderRelatedServerList(ids, ownId) {
  const list = byId('svc-related-list');
  list.replaceChildren();
  for (const id of ids) {
    const s = serverById(id);
    if (!s) continue;
    const row = document.createElement('div');
    row.className = 'svc-related-item';
    row.dataset.id = String(id);
    row.append(
      textEl('span', 'svc-related-name', serverLabel(s), true),
      button('svc-related-remove', '✕', '삭제', () => {
        const rest = shownRelatedIds().filter((x) => x !== id);
        renderRelatedServerList(rest, ownId);
        populateRelatedServerSelect(rest, ownId);
      }),
    );
    list.appendChild(row);
  }
}

export function populateRelatedServerSelect(ids, ownId) {
  const select = byId('svc-related-select');
  const taken = new Set(ids);
  const first = textEl('option', null, '서버 선택...');
  first.value = '';
  const options = [first];
  for (const s of state.servers) {
    if (s.id === ownId || taken.has(s.id)) continue;
    const opt = textEl('option', null, serverLabel(s));
    opt.value = String(s.id);
    options.push(opt);
  }
  select.replaceChildren(...options);
}

export function openServiceEditModal(svc = null) {
  const s = svc || {};
  byId('service-edit-title').textContent = svc ? '서비스 편집' : '서비스 추가';
  byId('svc-field-id').value = svc ? String(svc.id) : '';
  const ownerId = s.server_id ?? servicesTarget?.id ?? null;
  byId('svc-field-server-id').value = ownerId === null ? '' : String(ownerId);
  const ownerName = s.server_name ?? (ownerId === null ? null : serverById(ownerId)?.name);
  const line = byId('svc-edit-server-name');
  line.textContent = ownerName ? `서버: ${ownerName}` : '';
  line.title = line.textContent;
  line.classList.toggle('hidden', !ownerName);
  byId('svc-field-name').value = s.name ?? '';
  byId('svc-field-url').value = s.url ?? '';
  byId('svc-field-host').value = s.host ?? '';
  byId('svc-field-port').value = s.port ?? '';
  byId('svc-field-username').value = s.username ?? '';
  byId('svc-field-notes').value = s.notes ?? '';
  const related = [...(s.related_server_ids ?? [])];
  renderRelatedServerList(related, ownerId);
  populateRelatedServerSelect(related, ownerId);
  const radios = [...document.querySelectorAll('input[name="svc_type"]')];
  const wanted = svc ? s.service_type : 'web';
  const pick = radios.find((r) => r.value === wanted) ?? radios[0];
  pick.checked = true;
  toggleSvcFields(pick.value);
  byId('service-edit-overlay').classList.remove('hidden');
  focusWhenShown(byId('svc-field-name'));
}

export function closeServiceEditModal() {
  byId('service-edit-overlay').classList.add('hidden');
}

const trimmedOrNull = (id) => {
  const v = byId(id).value.trim();
  return v === '' ? null : v;
};

// One save at a time: a press during a running save is ignored, so a service is added once.
async function saveService() {
  if (saving) return;
  const name = byId('svc-field-name').value.trim();
  if (name === '') {
    byId('svc-field-name').focus();
    return;
  }
  const portField = byId('svc-field-port');
  const port = readServicePort(portField.value, portField.validity.badInput);
  if (port.error) {
    window.alert(port.error);
    portField.focus();
    return;
  }
  saving = true;
  byId('btn-service-edit-save').disabled = true;
  try {
    await runSave(name, port.port);
  } catch (err) {
    console.error('서비스 저장 오류:', err);
    window.alert(`저장 중 오류가 발생했습니다: ${err === null || err === undefined ? '' : err}`);
  } finally {
    saving = false;
    byId('btn-service-edit-save').disabled = false;
  }
}

async function runSave(name, port) {
  const idText = byId('svc-field-id').value;
  const ownerId = ownServerId();
  const input = {
    id: idText === '' ? null : Number(idText),
    serverId: ownerId,
    name,
    serviceType: document.querySelector('input[name="svc_type"]:checked')?.value ?? 'web',
    url: trimmedOrNull('svc-field-url'),
    host: trimmedOrNull('svc-field-host'),
    port,
    username: trimmedOrNull('svc-field-username'),
    notes: trimmedOrNull('svc-field-notes'),
  };
  const related = shownRelatedIds();
  let id = input.id;
  if (id !== null) await invoke('db_update_service', { service: input });
  else id = (await invoke('db_add_service', { service: input })).id;
  await invoke('db_set_service_related_servers', { serviceId: id, serverIds: related });
  closeServiceEditModal();
  if (state.activeTabId === 'services' && serviceListRedraw) await serviceListRedraw();
  else if (ownerId !== null) await renderServicesList(ownerId);
}

// ---- opening addresses ------------------------------------------------------------------------

export function openServiceUrl(url) {
  openAddress(url).catch((err) => console.error('URL 열기 실패:', err));
}

export function showWebSvcContextMenu(x, y, url) {
  webSvcContextUrl = url;
  placeMenu(byId('web-svc-context-menu'), x, y, 160, 48);
}

export function hideWebSvcContextMenu() {
  byId('web-svc-context-menu')?.classList.add('hidden');
  webSvcContextUrl = null;
}

function buildWebSvcMenu() {
  const menu = document.createElement('div');
  menu.className = 'context-menu hidden';
  menu.id = 'web-svc-context-menu';
  menu.appendChild(
    menuItem('ctx-web-open', '🌐', '웹페이지 열기', false, () => {
      const url = webSvcContextUrl;
      if (!url) return;
      hideWebSvcContextMenu();
      openServiceUrl(url);
    }),
  );
  document.body.appendChild(menu);
  document.addEventListener('click', (e) => {
    if (!menu.contains(e.target)) hideWebSvcContextMenu();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') hideWebSvcContextMenu();
  });
}

// Builds the dialogs and the menu and installs their handlers (once, at start-up).
export function initServicesEditor() {
  if (byId('services-overlay')) return;
  const services = overlay('services-overlay', SERVICES_TEMPLATE);
  const editor = overlay('service-edit-overlay', EDIT_TEMPLATE);
  byId('services-close').addEventListener('click', closeServicesModal);
  closeOnDimClick(services, closeServicesModal);
  byId('btn-service-add').addEventListener('click', () => openServiceEditModal(null));
  for (const id of ['service-edit-close', 'btn-service-edit-cancel'])
    byId(id).addEventListener('click', closeServiceEditModal);
  closeOnDimClick(editor, closeServiceEditModal);
  for (const r of document.querySelectorAll('input[name="svc_type"]'))
    r.addEventListener('change', () => toggleSvcFields(r.value));
  byId('btn-svc-related-add').addEventListener('click', () => {
    const chosen = byId('svc-related-select').value;
    if (chosen === '') return;
    const ids = [...shownRelatedIds(), Number(chosen)];
    renderRelatedServerList(ids, ownServerId());
    populateRelatedServerSelect(ids, ownServerId());
  });
  byId('btn-service-edit-save').addEventListener('click', saveService);
  buildWebSvcMenu();
  document.addEventListener('click', (e) => {
    const link = e.target instanceof Element ? e.target.closest('.svc-link, .svc-link-table') : null;
    if (!link) return;
    e.preventDefault();
    if (link.dataset.url) openServiceUrl(link.dataset.url);
  });
}
