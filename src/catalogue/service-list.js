// The service list tab's panel: the group filter, the search field, "🕸 그래프" and the table of
// every service of the catalogue. Redraws wait for db_get_all_services; the one started last is
// the one shown.
import { invoke } from '../base/bridge.js';
import { state } from '../base/state.js';
import { byId } from '../base/dom.js';
import { latestOnly } from './latest.js';
import { filterServices, serviceGroupNames, svcIcon, svcLabel } from './service-rules.js';
import {
  openServicesModal,
  openServiceEditModal,
  setServicesTarget,
  serviceDetail,
  deleteServiceAndRedraw,
  onServiceSaved,
} from './services-editor.js';
import { messageRow, cell, actionsCell } from './server-list.js';
import { textEl, button, muted, showTableRows, showTableMessage } from './view-dom.js';

const PANEL_TEMPLATE = `
<div class="list-panel-toolbar">
  <select class="list-group-filter" id="svclp-group"><option value="">전체 그룹</option></select>
  <input type="text" class="list-search" id="svclp-search" placeholder="서비스/서버명 검색...">
  <button type="button" class="btn-ghost btn-sm" id="btn-network-graph" title="네트워크 그래프">🕸 그래프</button>
</div>
<div class="list-table-wrap">
  <table class="list-table">
    <thead><tr><th>서버</th><th>유형</th><th>서비스명</th><th>URL / 호스트:포트</th><th>사용자명</th><th>메모</th><th></th></tr></thead>
    <tbody id="svclp-tbody"></tbody>
  </table>
</div>`;

const nextDraw = latestOnly();
let openGraph = () => {};

const serverMap = () => new Map(state.servers.map((s) => [s.id, s]));

export function populateSvcGroupSelect(services, serversById = serverMap()) {
  const select = byId('svclp-group');
  const remembered = select.value;
  const names = serviceGroupNames(services, serversById);
  const all = textEl('option', null, '전체 그룹');
  all.value = '';
  select.replaceChildren(
    all,
    ...names.map((n) => {
      const opt = textEl('option', null, n);
      opt.value = n;
      return opt;
    }),
  );
  select.value = names.includes(remembered) ? remembered : '';
}

function serviceRow(svc, serversById) {
  const server = serversById.get(svc.server_id) ?? null;
  const tr = document.createElement('tr');
  const badge = textEl(
    'span',
    `svc-type-badge svc-type-${svc.service_type}`,
    `${svcIcon(svc.service_type)} ${svcLabel(svc.service_type)}`,
  );
  const actions = actionsCell(
    button('btn-sm', '✎', '편집', () => {
      setServicesTarget(server);
      openServiceEditModal(svc);
    }),
  );
  if (server) actions.appendChild(button('btn-sm', '⚙', '서비스 관리', () => openServicesModal(server)));
  actions.appendChild(button('btn-sm danger', '✕', '삭제', () => deleteServiceAndRedraw(svc, redrawServiceList)));
  tr.append(
    cell(svc.server_name, 'svc-server-cell'),
    cell(badge),
    cell(svc.name, 'svc-name-cell'),
    cell(serviceDetail(svc, 'svc-link-table') ?? muted(), 'svc-detail-cell'),
    cell(svc.username || muted()),
    cell(svc.notes || muted(), 'svc-notes-cell'),
    actions,
  );
  return tr;
}

export async function renderServiceListPanel(text = '', groupName = '') {
  const isCurrent = nextDraw();
  const body = byId('svclp-tbody');
  if (!body) return;
  let services;
  try {
    services = await invoke('db_get_all_services');
  } catch (err) {
    if (isCurrent())
      showTableMessage(body, messageRow(7, `로드 실패: ${err === null || err === undefined ? '' : err}`, 'list-error'));
    return;
  }
  if (!isCurrent()) return;
  const serversById = serverMap();
  populateSvcGroupSelect(services, serversById);
  const listed = filterServices(services, text, groupName, serversById);
  if (listed.length === 0)
    showTableMessage(
      body,
      messageRow(7, services.length === 0 ? '등록된 서비스가 없습니다.' : '검색 결과가 없습니다.'),
    );
  else showTableRows(body, listed, (svc) => serviceRow(svc, serversById));
}

// A redraw with what the filters hold now.
export function redrawServiceList() {
  return renderServiceListPanel(byId('svclp-search')?.value ?? '', byId('svclp-group')?.value ?? '');
}

export function initServiceListPanel(panel, { openNetworkTab }) {
  openGraph = openNetworkTab;
  panel.innerHTML = PANEL_TEMPLATE;
  byId('svclp-search').addEventListener('input', redrawServiceList);
  byId('svclp-group').addEventListener('change', redrawServiceList);
  byId('btn-network-graph').addEventListener('click', () => openGraph());
  onServiceSaved(redrawServiceList);
}
