// The settings dialog's "그룹 관리" panel: every group as an indented tree, rename in place,
// delete (its servers and sub-groups lose the group), and the add row with its parent choice.
import { invoke } from '../base/bridge.js';
import { state } from '../base/state.js';
import { emit } from '../base/bus.js';
import { byId } from '../base/dom.js';
import { confirmDialog } from '../ui/dialogs.js';
import { catalogueState } from './catalogue-state.js';
import { reloadCatalogue, buildGroupTree, walkGroupTree, shownDepth } from './data.js';
import { textEl, button } from './view-dom.js';
const TOP_LEVEL = '— 최상위 그룹 —';

const PANEL_TEMPLATE = `
<div class="group-manager-list" id="group-manager-list"></div>
<div class="group-add-row">
  <select id="new-group-parent"></select>
  <input type="text" id="new-group-input" placeholder="새 그룹 이름 입력">
  <button type="button" class="btn-primary btn-sm" id="btn-group-add-confirm">추가</button>
</div>`;

function topLevelOption() {
  const opt = textEl('option', null, TOP_LEVEL);
  opt.value = '';
  return opt;
}

export function renderGroupManagerList() {
  const list = byId('group-manager-list');
  const select = byId('new-group-parent');
  const remembered = select.value;
  list.replaceChildren();
  if (catalogueState.groups.length === 0) {
    list.appendChild(textEl('div', 'group-manager-empty', '등록된 그룹이 없습니다.'));
    select.replaceChildren(topLevelOption());
    return;
  }
  const walk = walkGroupTree(buildGroupTree().roots);
  for (const [node, depth] of walk) list.appendChild(makeGroupManagerItem(node, depth));
  const options = [topLevelOption()];
  for (const [node, depth] of walk) {
    const opt = textEl('option', null, '\u00a0\u00a0'.repeat(shownDepth(depth)) + node.name);
    opt.value = String(node.id);
    options.push(opt);
  }
  select.replaceChildren(...options);
  select.value = remembered;
  // A remembered group that is gone leaves nothing selected; an add then goes to the top level.
  if (select.value !== remembered) select.selectedIndex = -1;
}

export function makeGroupManagerItem(group, depth = 0) {
  const row = document.createElement('div');
  row.className = 'group-manager-item';
  row.dataset.groupId = String(group.id);
  if (depth > 0) row.style.paddingLeft = `${12 + 16 * shownDepth(depth)}px`;
  const name = textEl('span', 'group-name-display', (depth > 0 ? '└ ' : '') + group.name, true);
  const edit = button('group-action-btn', '편집');
  const del = button('group-action-btn danger', '삭제');
  edit.addEventListener('click', () => {
    if (row.classList.contains('editing')) return;
    startEditGroup(row, group, name, edit, del, depth);
  });
  del.addEventListener('click', () => deleteGroup(group));
  row.append(name, edit, del);
  return row;
}

export function startEditGroup(row, group, nameEl, editBtn, delBtn, depth = 0) {
  row.classList.add('editing');
  const input = document.createElement('input');
  input.type = 'text';
  input.className = 'group-name-input';
  input.value = group.name;
  nameEl.replaceWith(input);
  input.focus();
  input.select();
  editBtn.textContent = '';
  delBtn.classList.add('hidden');
  const save = button('group-action-btn save', '저장');
  const cancel = button('group-action-btn', '취소');
  row.insertBefore(cancel, editBtn);
  row.insertBefore(save, cancel);

  const close = () => {
    const shown = (depth > 0 ? '└ ' : '') + group.name;
    nameEl.textContent = shown;
    nameEl.title = shown;
    input.replaceWith(nameEl);
    editBtn.textContent = '편집';
    delBtn.classList.remove('hidden');
    save.remove();
    cancel.remove();
    row.classList.remove('editing');
  };
  let busy = false;
  const commit = async () => {
    if (busy) return;
    const text = input.value.trim();
    if (text === '') {
      input.focus();
      return;
    }
    if (text === group.name) {
      close();
      return;
    }
    busy = true;
    try {
      await invoke('db_update_group', { id: group.id, name: text });
    } catch (_) {
      busy = false;
      return; // a name in use keeps the rename open
    }
    group.name = text;
    try {
      await reloadCatalogue();
    } catch (_) {
      /* the tree shows the last load */
    }
    close();
  };
  save.addEventListener('click', commit);
  cancel.addEventListener('click', close);
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      commit();
    }
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      close();
    }
  });
}

export async function deleteGroup(group) {
  const count = state.servers.filter((s) => s.group_id === group.id).length;
  const message =
    `"${group.name}" 그룹을 삭제하시겠습니까?` + (count > 0 ? `\n(${count}개 서버의 그룹이 해제됩니다)` : '');
  if (!(await confirmDialog(message, '삭제'))) return;
  try {
    await invoke('db_delete_group', { id: group.id });
    await reloadCatalogue();
  } catch (_) {
    return;
  }
  if (byId('group-manager-list')) renderGroupManagerList();
}

async function addGroup() {
  const field = byId('new-group-input');
  const name = field.value.trim();
  if (name === '') {
    field.focus();
    return;
  }
  const parent = byId('new-group-parent').value;
  let created;
  try {
    created = await invoke('db_add_group', { name, parentId: parent === '' ? null : Number(parent) });
  } catch (_) {
    return; // a name in use adds nothing; the field keeps the text
  }
  // No reload: the new group comes last among its siblings until the next one.
  catalogueState.groups.push(created);
  field.value = '';
  emit('catalogue-changed');
  renderGroupManagerList();
}

// Fills the panel and installs its handlers.
export function initGroupManager(panel) {
  panel.innerHTML = PANEL_TEMPLATE;
  let adding = false;
  const add = async () => {
    if (adding) return;
    adding = true;
    try {
      await addGroup();
    } finally {
      adding = false;
    }
  };
  byId('btn-group-add-confirm').addEventListener('click', add);
  byId('new-group-input').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      add();
    }
  });
}

// Opens the rename of one group's row (the tree's group menu "✎ 수정" after the dialog opened).
export function editGroupRow(groupId) {
  const row = document.querySelector(`.group-manager-item[data-group-id="${Number(groupId)}"]`);
  row?.querySelector('.group-action-btn:not(.danger)')?.click();
}
