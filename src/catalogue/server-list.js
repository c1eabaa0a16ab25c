// The server list tab's panel: the search field, "+ 서버 추가" and the table of every server with
// its status dot, address, login kind, group and the buttons that edit it, open its services or
// open an SFTP or terminal tab. The tab itself (button, activation, close) is list-tabs.js.
import { state } from '../base/state.js';
import { byId } from '../base/dom.js';
import { openServerModal } from './editor.js';
import { filterServers } from './service-rules.js';
import { openServicesModal } from './services-editor.js';
import { textEl, button, muted, showTableRows, showTableMessage } from './view-dom.js';

const PANEL_TEMPLATE = `
<div class="list-panel-toolbar">
  <input type="text" class="list-search" id="slp-search" placeholder="서버 검색...">
  <button type="button" class="btn-primary btn-sm" id="slp-btn-add">+ 서버 추가</button>
</div>
<div class="list-table-wrap">
  <table class="list-table">
    <thead><tr><th>상태</th><th>이름</th><th>호스트</th><th>포트</th><th>사용자</th><th>그룹</th><th>인증</th><th></th></tr></thead>
    <tbody id="slp-tbody"></tbody>
  </table>
</div>`;

// What the server list needs of the terminal and SFTP features (handed over by main.js; the
// SFTP button shows once an SFTP tab exists to open).
const links = { openTerminal: () => {}, openSftp: null, isServerOpen: () => false };

export function messageRow(columns, text, className = 'list-empty') {
  const tr = document.createElement('tr');
  tr.className = 'list-message-row';
  const td = textEl('td', className, text, true);
  td.colSpan = columns;
  tr.appendChild(td);
  return tr;
}

// A cell holding an element, or a text (cut by the style sheet, the whole text in its tooltip).
export const cell = (content, className) => {
  if (!(content instanceof Node)) return textEl('td', className, content, true);
  const td = document.createElement('td');
  if (className) td.className = className;
  td.appendChild(content);
  return td;
};

// The row's buttons, in the cell itself: rows are drawn often and every element counts.
export function actionsCell(...buttons) {
  const td = document.createElement('td');
  td.className = 'list-actions';
  td.append(...buttons);
  return td;
}

function serverRow(s) {
  const tr = document.createElement('tr');
  const dot = document.createElement('span');
  dot.className = links.isServerOpen(s.id) ? 'slp-status-dot connected' : 'slp-status-dot';
  const key = s.auth_type === 'key';
  const actions = actionsCell(
    button('btn-sm', '편집', null, () => openServerModal(s)),
    button('btn-sm', '서비스', null, () => openServicesModal(s)),
  );
  if (links.openSftp) actions.appendChild(button('btn-sm', 'SFTP', null, () => links.openSftp(s)));
  actions.appendChild(button('btn-sm btn-primary', '터미널', null, () => links.openTerminal(s)));
  tr.append(
    cell(dot, 'slp-status'),
    cell(s.name, 'slp-name'),
    cell(s.host, 'slp-host'),
    cell(s.port),
    cell(s.user, 'slp-user'),
    cell(s.group_name ? textEl('span', 'slp-group-badge', s.group_name, true) : muted()),
    cell(textEl('span', `slp-auth-badge ${key ? 'key' : 'pw'}`, key ? 'SSH 키' : '비밀번호')),
    actions,
  );
  return tr;
}

export function renderServerListPanel(text = '') {
  const body = byId('slp-tbody');
  if (!body) return;
  const listed = filterServers(state.servers, text);
  if (listed.length === 0) showTableMessage(body, messageRow(8, '검색 결과가 없습니다.'));
  else showTableRows(body, listed, serverRow);
}

export const serverListSearchText = () => byId('slp-search')?.value ?? '';

export function initServerListPanel(panel, handed) {
  Object.assign(links, handed);
  panel.innerHTML = PANEL_TEMPLATE;
  byId('slp-search').addEventListener('input', () => renderServerListPanel(serverListSearchText()));
  byId('slp-btn-add').addEventListener('click', () => openServerModal(null));
}
