// Texts the file browser builds from a selection or a list of names: the bulk bar, the
// overwrite question of an upload and the delete questions. Pure: loads under node.

// The bulk bar of a pane ("local" or "remote") for the selected entries.
export function bulkBarTexts(pane, entries) {
  const n = entries.length;
  const dirs = entries.filter((e) => e.is_dir).length;
  const files = n - dirs;
  return {
    count: dirs ? `${n}개 선택 (파일 ${files}, 폴더 ${dirs})` : `${n}개 선택`,
    transfer: pane === 'local' ? `→ 원격 업로드 (${n}개)` : `↓ 다운로드 (${n}개)`,
    remove: `✕ 삭제 (${n}개)`,
    clear: '선택 해제',
  };
}

// The question before an upload that meets names already in the target folder.
export function conflictQuestion(names) {
  if (names.length === 1) return `"${names[0]}" 항목이 이미 존재합니다. 병합/덮어쓰시겠습니까?`;
  return `${names.length}개 항목이 이미 존재합니다 (${names.join(', ')}). 모두 병합/덮어쓰시겠습니까?`;
}

const NAMES_SHOWN = 80;

// The question before deleting entries ({name, is_dir}) of a pane; prefix "[로컬]" or "[원격]".
export function deleteQuestion(prefix, entries) {
  if (entries.length === 1) {
    const [e] = entries;
    return `${prefix} "${e.name}"을(를) 삭제하시겠습니까?` + (e.is_dir ? '\n폴더 내 모든 파일이 삭제됩니다.' : '');
  }
  const joined = entries.map((e) => e.name).join(', ');
  const names = joined.length > NAMES_SHOWN ? `${joined.slice(0, NAMES_SHOWN)}...` : joined;
  return (
    `${prefix} 선택한 ${entries.length}개 항목을 삭제하시겠습니까?` +
    (entries.some((e) => e.is_dir) ? '\n선택한 폴더 내 모든 파일이 삭제됩니다.' : '') +
    `\n(${names})`
  );
}
