// Tables for the file browser's pure helpers: sizes, dates, the parts a name is drawn in, joins, last names, breadcrumbs,
// shell quoting, the bulk bar and question texts, and the rules of a transfer plan.
import { test } from 'node:test';
import assert from 'node:assert/strict';

process.env.TZ = 'Asia/Seoul';

const { formatSize, formatDate, progressPercent, nameParts } = await import('../../src/sftp/format.js');
const paths = await import('../../src/sftp/paths.js');
const { bulkBarTexts, conflictQuestion, deleteQuestion } = await import('../../src/sftp/texts.js');
const plan = await import('../../src/sftp/plan.js');

const table = (rows, fn) => {
  for (const [args, want] of rows) assert.deepEqual(fn(...args), want, JSON.stringify(args));
};

test('formatSize', () =>
  table(
    [
      [[0], '0 B'],
      [[1], '1 B'],
      [[1023], '1023 B'],
      [[1024], '1.0 KB'],
      [[1536], '1.5 KB'],
      [[1048575], '1024.0 KB'],
      [[1048576], '1.0 MB'],
      [[1073741823], '1024.0 MB'],
      [[1073741824], '1.0 GB'],
      [[5 * 1073741824 + 1], '5.0 GB'],
      [[undefined], '0 B'],
    ],
    formatSize,
  ));

test('formatDate in local time, padded', () =>
  table(
    [
      [[0], '—'],
      [[undefined], '—'],
      [[null], '—'],
      // 2024-03-05 00:07:00 UTC is 09:07 in Seoul.
      [[1709597220], '2024-03-05 09:07'],
      [[1], '1970-01-01 09:00'],
      [[1735657199], '2024-12-31 23:59'],
    ],
    formatDate,
  ));

test('progressPercent keeps 1..99', () =>
  table(
    [
      [[0], 1],
      [[null], 1],
      [['x'], 1],
      [[1], 1],
      [[42], 42],
      [['42'], 42],
      [[99], 99],
      [[100], 99],
      [[-5], 1],
    ],
    progressPercent,
  ));

test('nameParts: control characters as their escapes, the rest as text', () =>
  table(
    [
      [['plain name.txt'], [{ text: 'plain name.txt' }]],
      [[''], []],
      [[null], []],
      [['line one\nline two'], [{ text: 'line one' }, { control: '\n', sign: '\\n' }, { text: 'line two' }]],
      [['\ttab\r'], [{ control: '\t', sign: '\\t' }, { text: 'tab' }, { control: '\r', sign: '\\r' }]],
      [
        ['a\u0000\u0001\u001b\u007fb'],
        [
          { text: 'a' },
          { control: '\u0000', sign: '\\000' },
          { control: '\u0001', sign: '\\001' },
          { control: '\u001b', sign: '\\033' },
          { control: '\u007f', sign: '\\177' },
          { text: 'b' },
        ],
      ],
      [['  spaces  and 한글 \\ \u0080'], [{ text: '  spaces  and 한글 \\ \u0080' }]],
    ],
    nameParts,
  ));

test('remoteJoin', () =>
  table(
    [
      [['/', 'a'], '/a'],
      [['/srv', 'a.txt'], '/srv/a.txt'],
      [['/srv/', 'a.txt'], '/srv/a.txt'],
      [['.', 'x'], './x'],
      [['/a//', 'b'], '/a//b'],
    ],
    paths.remoteJoin,
  ));

test('localJoin on Linux splits on "/" only', () =>
  table(
    [
      [['/home/u', 'x'], '/home/u/x'],
      [['/home/u/', 'x'], '/home/u/x'],
      [['/', 'x'], '/x'],
      [['//', 'x'], '/x'],
      [['', 'x'], 'x'],
      [['/home/u\\', 'x'], '/home/u\\/x'],
      [['/home//', 'x'], '/home/x'],
    ],
    paths.localJoin,
  ));

test('localJoin with the backslash rules', () =>
  table(
    [
      [['C:\\Data', 'x', true], 'C:\\Data\\x'],
      [['C:\\Data\\', 'x', true], 'C:\\Data\\x'],
      [['/Users\\me', 'x', true], '/Users\\me/x'],
      [['', 'x', true], 'x'],
    ],
    paths.localJoin,
  ));

test('pathBaseName', () =>
  table(
    [
      [['/home/u/file.txt'], 'file.txt'],
      [['/home/u/dir/'], 'dir'],
      [['/home/u/a\\b'], 'a\\b'],
      [['file'], 'file'],
      [['/'], ''],
      [['C:\\dir\\file.txt\\', true], 'file.txt'],
      [['/Users\\me\\a.txt', true], 'a.txt'],
    ],
    paths.pathBaseName,
  ));

test('parentPath and renamedPath', () => {
  table(
    [
      [['/home/user'], '/home'],
      [['/home'], '/'],
      [['/'], '/'],
      [['/a/b/c'], '/a/b'],
    ],
    paths.parentPath,
  );
  table(
    [
      [['/srv/a.txt', 'b.txt'], '/srv/b.txt'],
      [['/a', 'b'], '/b'],
    ],
    paths.renamedPath,
  );
});

test('breadcrumbCrumbs', () => {
  const crumbs = (p) => paths.breadcrumbCrumbs(p).map((c) => [c.label, c.target]);
  table(
    [
      [['/'], [['/', null]]],
      [
        ['/home/user/logs'],
        [
          ['/', '/'],
          ['home', '/home'],
          ['user', '/home/user'],
          ['logs', null],
        ],
      ],
      [
        ['/home//x/'],
        [
          ['/', '/'],
          ['home', '/home'],
          ['x', null],
        ],
      ],
      [
        ['C:\\Work\\logs'],
        [
          ['C:', '\\'],
          ['Work', 'C:\\Work'],
          ['logs', null],
        ],
      ],
    ],
    crumbs,
  );
});

test('shellEscape and control characters', () => {
  table(
    [
      [['/path/with space'], "'/path/with space'"],
      [["/it's"], "'/it'\\''s'"],
      [[''], "''"],
      [['/a;rm -rf ~'], "'/a;rm -rf ~'"],
      [["''"], "''\\'''\\'''"],
    ],
    paths.shellEscape,
  );
  table(
    [
      [['/ok/한글 path'], false],
      [['/a\nb'], true],
      [['/a\rb'], true],
      [['/a\x1bb'], true],
      [['/a\x7fb'], true],
      [['/a\u0085b'], true],
      [['/a\u009bb'], true],
      [['/a\u00a0b'], false],
      [['/a\0'], true],
    ],
    paths.hasControlCharacter,
  );
});

test('isPlainName: "/" and NUL never, a backslash only under the backslash rules', () =>
  table(
    [
      [['a.txt'], true],
      [[''], false],
      [['.'], false],
      [['..'], false],
      [['.env'], true],
      [['a/b'], false],
      [['a\0b'], false],
      [['a:b'], false],
      [['a:b', { colon: false }], true],
      [['..\\x'], true],
      [['a\\b', { colon: false }], true],
      [['\\'], true],
      [['..\\x', { windows: true }], false],
      [['a\\b', { colon: false, windows: true }], false],
    ],
    paths.isPlainName,
  ));

test('bulk bar texts', () => {
  const f = { is_dir: false };
  const d = { is_dir: true };
  table(
    [
      [
        ['remote', [f, f, d]],
        { count: '3개 선택 (파일 2, 폴더 1)', transfer: '↓ 다운로드 (3개)', remove: '✕ 삭제 (3개)', clear: '선택 해제' },
      ],
      [['local', [f, f]], { count: '2개 선택', transfer: '→ 원격 업로드 (2개)', remove: '✕ 삭제 (2개)', clear: '선택 해제' }],
      [['local', [d]], { count: '1개 선택 (파일 0, 폴더 1)', transfer: '→ 원격 업로드 (1개)', remove: '✕ 삭제 (1개)', clear: '선택 해제' }],
    ],
    bulkBarTexts,
  );
});

test('conflict and delete questions', () => {
  assert.equal(conflictQuestion(['a']), '"a" 항목이 이미 존재합니다. 병합/덮어쓰시겠습니까?');
  assert.equal(conflictQuestion(['a', 'b']), '2개 항목이 이미 존재합니다 (a, b). 모두 병합/덮어쓰시겠습니까?');
  assert.equal(
    deleteQuestion('[원격]', [{ name: 'x', is_dir: true }]),
    '[원격] "x"을(를) 삭제하시겠습니까?\n폴더 내 모든 파일이 삭제됩니다.',
  );
  assert.equal(deleteQuestion('[로컬]', [{ name: 'a.txt', is_dir: false }]), '[로컬] "a.txt"을(를) 삭제하시겠습니까?');
  const many = Array.from({ length: 20 }, (_, i) => ({ name: `file-${i}.txt`, is_dir: false }));
  const q = deleteQuestion('[로컬]', many);
  const joined = many.map((e) => e.name).join(', ');
  assert.equal(q, `[로컬] 선택한 20개 항목을 삭제하시겠습니까?\n(${joined.slice(0, 80)}...)`);
  assert.equal(
    deleteQuestion('[원격]', [
      { name: 'a', is_dir: false },
      { name: 'b', is_dir: true },
    ]),
    '[원격] 선택한 2개 항목을 삭제하시겠습니까?\n선택한 폴더 내 모든 파일이 삭제됩니다.\n(a, b)',
  );
});

// A folder tree as the listing commands answer it: path -> entries, or an error text.
function lister(tree) {
  return async (p) => {
    const got = tree[p];
    if (typeof got === 'string') throw got;
    if (!got) throw `no such folder: ${p}`;
    return got;
  };
}
const dir = (path, name) => ({ path, name, is_dir: true });
const file = (path, name) => ({ path, name, is_dir: false });

test('upload plan: folders first, depth first, failures end the plan', async () => {
  const tree = {
    '/l/a': [dir('/l/a/c', 'c'), file('/l/a/b.txt', 'b.txt')],
    '/l/a/c': [],
    '/l/back': [file('/l/back/x\\y', 'x\\y')],
    '/l/bad': [file('/l/bad/x/y', 'x/y')],
    '/l/nul': [dir('/l/nul/d', 'd')],
    '/l/nul/d': [file('/l/nul/d/a\0b', 'a\0b')],
    '/l/broken': [dir('/l/broken/sub', 'sub')],
    '/l/broken/sub': 'Permission denied (os error 13)',
  };
  const p = plan.emptyPlan();
  await plan.collectLocalUploadPlan(dir('/l/a', 'a'), '/srv', p, lister(tree));
  assert.deepEqual(p, {
    dirs: [
      { target: '/srv/a', name: 'a' },
      { target: '/srv/a/c', name: 'c' },
    ],
    files: [{ source: '/l/a/b.txt', target: '/srv/a/b.txt', name: 'b.txt' }],
  });
  // A backslash is part of a name on Linux, at both ends.
  const back = plan.emptyPlan();
  await plan.collectLocalUploadPlan(dir('/l/back', 'back'), '/srv', back, lister(tree));
  assert.deepEqual(back.files, [{ source: '/l/back/x\\y', target: '/srv/back/x\\y', name: 'x\\y' }]);
  for (const [entry, pattern] of [
    [dir('/l/bad', 'bad'), /올릴 수 없는 이름입니다: "x\/y"/],
    [dir('/l/nul', 'nul'), /올릴 수 없는 이름입니다: "a\\u0000b"/],
    [file('/l/..', '..'), /올릴 수 없는 이름입니다/],
    [dir('/l/broken', 'broken'), /Permission denied/],
  ]) {
    await assert.rejects(plan.collectLocalUploadPlan(entry, '/', plan.emptyPlan(), lister(tree)), (e) => pattern.test(e), entry.path);
  }
});

test('download plan: plain names only, checked before anything is made', async () => {
  const tree = {
    '/r/a': [dir('/r/a/.', '.'), dir('/r/a/s', 's'), file('/r/a/f', 'f')],
    '/r/a/s': [file('/r/a/s/g', 'g')],
    '/r/back': [file('/r/back/ok', 'ok'), file('/r/back/..\\x', '..\\x')],
    '/r/evil': [file('/r/evil/ok', 'ok'), file('/r/evil/a:b', 'a:b')],
    '/r/gone': 'SFTP(2) No such file',
  };
  const p = plan.emptyPlan();
  await plan.collectRemoteDownloadPlan(dir('/r/a', 'a'), '/home/u', p, lister(tree));
  assert.deepEqual(p, {
    dirs: [
      { target: '/home/u/a', name: 'a' },
      { target: '/home/u/a/s', name: 's' },
    ],
    files: [
      { source: '/r/a/s/g', target: '/home/u/a/s/g', name: 'g' },
      { source: '/r/a/f', target: '/home/u/a/f', name: 'f' },
    ],
  });
  const back = plan.emptyPlan();
  await plan.collectRemoteDownloadPlan(dir('/r/back', 'back'), '/d', back, lister(tree));
  assert.deepEqual(
    back.files.map((f) => f.target),
    ['/d/back/ok', '/d/back/..\\x'],
  );
  await assert.rejects(
    plan.collectRemoteDownloadPlan(dir('/r/back', 'back'), 'C:\\d', plan.emptyPlan(), lister(tree), true),
    (e) => /내려받을 수 없는 이름입니다: "\.\.\\x"/.test(e),
    'under the backslash rules',
  );
  await assert.rejects(plan.collectRemoteDownloadPlan(dir('/r/evil', 'evil'), '/d', plan.emptyPlan(), lister(tree)), (e) =>
    /내려받을 수 없는 이름입니다: "a:b"/.test(e),
  );
  await assert.rejects(plan.collectRemoteDownloadPlan(dir('/r/gone', 'gone'), '/d', plan.emptyPlan(), lister(tree)), (e) =>
    /No such file/.test(e),
  );
  for (const name of ['..', 'a/b', 'a:b', '']) {
    await assert.rejects(plan.collectRemoteDownloadPlan(file('/r/x', name), '/d', plan.emptyPlan(), lister(tree)));
  }
});

test('download plan: a remote tree too deep or too large to be real stops before anything is made', async () => {
  // A lying server's folder that lists itself, a chain just as deep as a real tree may be, and
  // folders that hold more entries than one plan takes.
  const lists = [];
  const lying = async (path) => {
    lists.push(path);
    if (lists.length > 4 * plan.MAX_TREE_DEPTH) throw 'listed without end'; // a hang stop only
    if (path.startsWith('/r/loop')) return [dir(`${path}/loop`, 'loop'), file(`${path}/f`, 'f')];
    if (path.startsWith('/r/deep')) return path.split('/').length - 3 < plan.MAX_TREE_DEPTH - 1 ? [dir(`${path}/d`, 'd')] : [];
    if (path === '/r/many') return new Array(plan.MAX_PLAN_ENTRIES).fill(file('/r/many/f', 'f'));
    if (path === '/r/enough') return new Array(plan.MAX_PLAN_ENTRIES - 1).fill(file('/r/enough/f', 'f'));
    throw `no such folder: ${path}`;
  };
  const rows = [
    ['/r/loop', plan.treeTooDeepText, plan.MAX_TREE_DEPTH],
    ['/r/deep', null, plan.MAX_TREE_DEPTH],
    ['/r/many', plan.planTooLargeText, 1],
    ['/r/enough', null, 1],
  ];
  for (const [path, refusal, listed] of rows) {
    lists.length = 0;
    const p = plan.emptyPlan();
    const run = plan.collectRemoteDownloadPlan(dir(path, path.slice(3)), '/d', p, lying);
    if (refusal) {
      await assert.rejects(run, (e) => e === refusal, path);
    } else {
      await run;
      assert.equal(p.dirs.length + p.files.length, path === '/r/deep' ? plan.MAX_TREE_DEPTH : plan.MAX_PLAN_ENTRIES, path);
    }
    assert.equal(lists.length, listed, `${path}: folders listed`);
  }
});

test('conflictingNames compares with the listing given', () => {
  table(
    [
      [
        [
          [{ name: 'a' }, { name: 'b' }],
          [{ name: 'b' }, { name: 'c' }],
        ],
        ['b'],
      ],
      [[[{ name: 'a' }], undefined], []],
    ],
    plan.conflictingNames,
  );
});
