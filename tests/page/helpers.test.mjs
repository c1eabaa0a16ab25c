// Table tests of the page's pure helpers, run under node (these modules load without a window):
// version comparison, relative times, colours and stored settings, escaping, the connection
// mappers, the group tree, the bus and the address a terminal link opens. The end-to-end tests
// keep the paths through the window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { compareVersions, relativeTime, dashboardVersionLine } from '../../src/frame/format.js';
import {
  colorWithOpacity,
  clampBgOpacity,
  getBgColorLabel,
  buildTermTheme,
  parseTermSettings,
  DEFAULT_SETTINGS,
} from '../../src/terminal/settings-values.js';
import { esc } from '../../src/base/dom.js';
import { serverInput, connectArgs, ownLogin, isLocalHost, storedValue, blankIsNull } from '../../src/base/connection.js';
import { buildGroupTree, isGroupDescendant } from '../../src/catalogue/data.js';
import { on, emit } from '../../src/base/bus.js';
import { linkAddress } from '../../src/terminal/links.js';

test('versions compare part by part, missing and blank parts as 0, words as neither', () => {
  const cases = [
    ['1.0.8', '1.0.7.1', 1],
    ['1.0.7', '1.0.7.1', -1],
    ['1.0.7.1', '1.0.7.1', 0],
    ['1.0.10', '1.0.9.1', 1],
    ['1.0.x', '1.0.7.1', -1],
    ['1.0.0.2', '1.0.0.1', 1],
    ['2', '1.9', 1],
    [' 1 .0', '1', 0],
    ['1.0', '1.0.0.0', 0],
    ['1..2', '1.0.2', 0],
    ['1..2', '1.1.2', -1],
    ['1', '1.0.1', -1],
    ['x', '0', 0],
    [1.5, '1.4', 1],
  ];
  for (const [a, b, want] of cases) assert.equal(compareVersions(a, b), want, `${a} vs ${b}`);
  assert.equal(dashboardVersionLine('1.0.7.12'), 'v1.0.7 · Orbelin');
  assert.equal(dashboardVersionLine('2'), 'v2 · Orbelin');
});

test('relative times count minutes, hours and days, then show the date', () => {
  const now = Date.UTC(2024, 5, 15, 12, 0, 0);
  const cases = [
    [59e3, '방금'],
    [-5000, '방금'],
    [60e3, '1분 전'],
    [59 * 60e3, '59분 전'],
    [61 * 60e3, '1시간 전'],
    [23 * 3600e3 + 59 * 60e3, '23시간 전'],
    [47 * 3600e3, '1일 전'],
    [6 * 86400e3, '6일 전'],
  ];
  for (const [ago, want] of cases) assert.equal(relativeTime(now - ago, now), want, `${ago} ms ago`);
  const week = now - 7 * 86400e3;
  assert.equal(relativeTime(week, now), new Date(week).toLocaleDateString('ko-KR', { month: 'short', day: 'numeric' }));
});

test('colours take an opacity clamped to 0..1; anything but a hex colour passes unchanged', () => {
  const cases = [
    ['#abc', 0.5, 'rgba(170, 187, 204, 0.5)'],
    ['#1e1e2e', 1.7, 'rgba(30, 30, 46, 1)'],
    ['red', 0.3, 'red'],
    ['', 0, 'rgba(0, 0, 0, 0)'],
    [null, -2, 'rgba(0, 0, 0, 0)'],
    [' #FFFFFF ', '0.25', 'rgba(255, 255, 255, 0.25)'],
    ['#abcd', 1, '#abcd'],
  ];
  for (const [colour, opacity, want] of cases) assert.equal(colorWithOpacity(colour, opacity), want, `${colour} ${opacity}`);
  assert.deepEqual(['x', -1, undefined, null, true, '0.4', 2, NaN, Infinity].map(clampBgOpacity), [1, 0, 1, 1, 1, 0.4, 1, 1, 1]);
  assert.equal(getBgColorLabel('#282a36'), 'Dracula');
  assert.equal(getBgColorLabel('#123456'), '사용자 지정');
  assert.equal(buildTermTheme('', 0.5).background, 'rgba(0, 0, 0, 0.5)');
});

test('stored terminal settings keep values of the right kind only', () => {
  const cases = [
    [null, {}],
    ['not json', {}],
    ['[1]', {}],
    ['7', {}],
    ['"text"', {}],
    ['{"fontSize": "huge", "cursorStyle": 7, "bgOpacity": 0.5, "extra": 1}', { bgOpacity: 0.5, extra: 1 }],
    ['{"fontSize": 0, "fontFamily": "  ", "cursorBlink": "yes"}', {}],
    [
      '{"fontSize": 15, "cursorStyle": "bar", "cursorBlink": false, "bgColor": "#112233"}',
      { fontSize: 15, cursorStyle: 'bar', cursorBlink: false, bgColor: '#112233' },
    ],
  ];
  for (const [text, changes] of cases) {
    assert.deepEqual(parseTermSettings(text), { ...DEFAULT_SETTINGS, ...changes }, String(text));
  }
});

test('escaping turns null into nothing and escapes an ampersand before the rest', () => {
  assert.deepEqual([null, undefined, 0, false, '&lt;<"\'>', 'plain'].map(esc), [
    '',
    '',
    '0',
    'false',
    '&amp;lt;&lt;&quot;&#39;&gt;',
    'plain',
  ]);
});

test('a stored record keeps its empty texts; values typed into the editor turn blank into null', () => {
  const record = {
    id: 4,
    name: 'web',
    host: 'h',
    port: 2222,
    user: 'u',
    auth_type: 'password',
    password: '',
    key_path: undefined,
    group_id: undefined,
    tunnel_enabled: 1,
    tunnel_host: '',
    tunnel_port: 22,
    tunnel_user: 'j',
    tunnel_auth_type: 'key',
    tunnel_key_path: '/k',
  };
  const stored = serverInput(record);
  assert.deepEqual(stored, serverInput(record, storedValue));
  assert.deepEqual(stored, {
    id: 4,
    name: 'web',
    group_id: null,
    host: 'h',
    port: 2222,
    user: 'u',
    auth_type: 'password',
    password: '',
    key_path: null,
    tunnel_enabled: true,
    tunnel_host: '',
    tunnel_port: 22,
    tunnel_user: 'j',
    tunnel_auth_type: 'key',
    tunnel_password: null,
    tunnel_key_path: '/k',
  });
  const typed = serverInput({ ...record, id: undefined }, blankIsNull);
  assert.deepEqual([typed.id, typed.password, typed.tunnel_host, typed.tunnel_key_path], [null, null, null, '/k']);
  assert.deepEqual([typed.name, typed.host], ['web', 'h'], 'required fields are never blanked');
});

test("connect arguments take the server's address and jump host with the chosen login", () => {
  const server = {
    id: 1,
    name: 's',
    host: '10.0.0.1',
    port: 22,
    user: 'own',
    auth_type: 'password',
    password: 'pw',
    tunnel_enabled: false,
    tunnel_password: '',
  };
  assert.deepEqual(connectArgs(server, ownLogin(server)), {
    host: '10.0.0.1',
    port: 22,
    user: 'own',
    authType: 'password',
    password: 'pw',
    keyPath: null,
    tunnelEnabled: false,
    tunnelHost: null,
    tunnelPort: null,
    tunnelUser: null,
    tunnelAuthType: null,
    tunnelPassword: '',
    tunnelKeyPath: null,
  });
  const extra = { label: 'ops', user: 'root', auth_type: 'key', password: null, key_path: '/id' };
  const args = connectArgs(server, extra);
  assert.deepEqual([args.user, args.authType, args.password, args.keyPath], ['root', 'key', null, '/id']);
  assert.deepEqual(ownLogin({ user: 'u', auth_type: 'key' }), { label: null, user: 'u', auth_type: 'key', password: null, key_path: null });
  assert.deepEqual(['127.0.0.1', 'localhost', '127.1', 'LOCALHOST', '::1'].map(isLocalHost), [true, true, false, false, false]);
});

test('the group tree nests by parent; a missing or own parent or a parent loop makes a root', () => {
  const groups = [
    { id: 1, name: 'a', parent_id: null },
    { id: 2, name: 'b', parent_id: 1 },
    { id: 3, name: 'c', parent_id: 2 },
    { id: 4, name: 'orphan', parent_id: 99 },
    { id: 5, name: 'self', parent_id: 5 },
    { id: 6, name: 'x', parent_id: 7 },
    { id: 7, name: 'y', parent_id: 6 },
  ];
  const { roots, map } = buildGroupTree(groups);
  // The groups of a loop still show, at the top level.
  assert.deepEqual(
    roots.map((g) => g.id),
    [1, 4, 5, 6, 7],
  );
  assert.deepEqual(
    map.get(1).children.map((g) => g.id),
    [2],
  );
  assert.deepEqual(
    map.get(2).children.map((g) => g.id),
    [3],
  );
  assert.equal(groups[0].children, undefined, 'the records themselves are left alone');
  const cases = [
    [1, 3, true],
    [1, 2, true],
    [3, 1, false],
    [2, 2, false],
    [1, 4, false],
    [6, 7, true],
    [8, 6, false],
  ];
  for (const [group, candidate, want] of cases) {
    assert.equal(isGroupDescendant(group, candidate, groups), want, `${candidate} below ${group}`);
  }
});

test('bus handlers run at once in subscription order, and one leaving does not skip the next', () => {
  const seen = [];
  const offA = on('bus-test', (p) => {
    seen.push(`a${p}`);
    offA();
  });
  const offB = on('bus-test', (p) => seen.push(`b${p}`));
  emit('bus-test', 1);
  emit('bus-test', 2);
  offB();
  emit('bus-test', 3);
  emit('bus-test-none');
  assert.deepEqual(seen, ['a1', 'b1', 'b2']);
});

test('a link clicked in terminal output opens only an http or https address, written out in full', () => {
  const cases = [
    ['https://example.org', 'https://example.org/'],
    ['http://10.0.0.5:8080/a b?q=1', 'http://10.0.0.5:8080/a%20b?q=1'],
    ['HTTPS://Example.ORG/Path', 'https://example.org/Path'],
    ['file:///etc/passwd', null],
    ['javascript:alert(1)', null],
    ['mailto:ops@example.org', null],
    ['ssh://srv', null],
    ['example.org', null],
    ['', null],
    [null, null],
  ];
  for (const [uri, want] of cases) assert.equal(linkAddress(uri), want, String(uri));
});
