// The group tree under parent loops, the list tabs' filters, the service port rule and the
// redraw ticket, under node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildGroupTree, isGroupDescendant, walkGroupTree } from '../../src/catalogue/data.js';
import {
  filterServers,
  filterServices,
  serviceGroupNames,
  hostPort,
  readServicePort,
  svcIcon,
  svcLabel,
  PORT_ERROR,
} from '../../src/catalogue/service-rules.js';
import { latestOnly } from '../../src/catalogue/latest.js';
import { linearRun } from './step-count.mjs';

const g = (id, parent_id = null) => ({ id, name: `g${id}`, parent_id });
const shape = (groups) =>
  walkGroupTree(buildGroupTree(groups).roots)
    .map(([n, d]) => `${n.id}@${d}`)
    .join(' ');

test('group tree: nesting, orphans at the top, loops shown as top-level groups, groups below a loop kept', () => {
  const cases = [
    ['nesting in list order', [g(1), g(2, 1), g(3, 1), g(4, 2)], '1@0 2@1 4@2 3@1'],
    ['missing parent', [g(1, 99), g(2, 1)], '1@0 2@1'],
    ['loop of two', [g(1, 2), g(2, 1)], '1@0 2@0'],
    ['own parent', [g(1, 1)], '1@0'],
    ['loop of three with a group hanging below it', [g(1, 3), g(2, 1), g(3, 2), g(4, 2)], '1@0 2@0 4@1 3@0'],
    ['a group leading into a loop, listed first, stays below it', [g(1, 2), g(2, 3), g(3, 2)], '2@0 1@1 3@0'],
  ];
  for (const [what, groups, expected] of cases) assert.equal(shape(groups), expected, what);
});

test('group tree: loops found as the walk up from each group finds them, for random parents', () => {
  // The reference: a group is on a loop when following its parents comes back to it.
  const onLoop = (groups, id) => {
    const byId = new Map(groups.map((x) => [x.id, x]));
    const seen = new Set();
    for (let c = byId.get(id); c && c.parent_id != null && !seen.has(c.id); c = byId.get(c.parent_id)) {
      seen.add(c.id);
      if (c.parent_id === id) return true;
    }
    return false;
  };
  let seed = 7;
  const random = (n) => {
    // mulberry32: every bit of it varies
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) % n;
  };
  for (let round = 0; round < 2000; round++) {
    const n = 1 + random(10);
    const groups = Array.from({ length: n }, (_, i) => g(i + 1, random(4) === 0 ? null : 1 + random(n + 2)));
    const { roots } = buildGroupTree(groups);
    const expected = groups.filter((x) => x.parent_id == null || x.parent_id > n || x.parent_id === x.id || onLoop(groups, x.id));
    assert.deepEqual(
      roots.map((r) => r.id),
      expected.map((x) => x.id),
      JSON.stringify(groups),
    );
    assert.equal(walkGroupTree(roots).length, n, 'every group shows once');
  }
});

test('group tree: a chain of 100,000 groups, and a loop as long, are built and walked in steps linear in their length', () => {
  const n = 100000;
  const chain = (k) => Array.from({ length: k }, (_, i) => g(k - i, k - i > 1 ? k - i - 1 : null));
  const loop = (k) => Array.from({ length: k }, (_, i) => g(i + 1, i === 0 ? k : i));
  const build = (groups) => buildGroupTree(groups).roots;
  const roots = linearRun(build, chain, n);
  const walk = linearRun(walkGroupTree, (k) => build(chain(k)), n);
  const looped = linearRun(build, loop, n);
  assert.equal(roots.length, 1, 'the chain hangs from its top group');
  assert.deepEqual([walk.length, walk[0][0].id, walk[n - 1][0].id, walk[n - 1][1]], [n, 1, n, n - 1]);
  assert.equal(looped.length, n, 'every group of the loop at the top');
});

test('isDescendantIn: any depth, false for the group itself and unrelated ones, ends on a loop', () => {
  const groups = [g(1), g(2, 1), g(3, 2), g(5, 6), g(6, 5)];
  const cases = [
    [1, 3, true],
    [1, 2, true],
    [2, 1, false],
    [3, 3, false],
    [1, 5, false],
    [5, 6, true],
    [7, 5, false],
  ];
  for (const [group, candidate, expected] of cases) {
    assert.equal(isGroupDescendant(group, candidate, groups), expected, `${group} above ${candidate}`);
  }
});

const servers = [
  { id: 1, name: 'Web-01', host: 'WEB.example', group_name: 'Prod' },
  { id: 2, name: 'db', host: '10.0.0.2', group_name: null },
  { id: 3, name: 'cache', host: 'c', group_name: 'Dev' },
];
const byId = new Map(servers.map((s) => [s.id, s]));
const services = [
  { id: 10, server_id: 1, server_name: 'Web-01', name: 'Home', url: 'https://Shop.example', host: null },
  { id: 11, server_id: 2, server_name: 'db', name: 'pg', url: null, host: 'PGHOST' },
  { id: 12, server_id: 9, server_name: 'gone', name: 'orphan', url: null, host: null },
  { id: 13, server_id: 3, server_name: 'cache', name: 'redis', url: null, host: null },
];

test('server filter: name, host or group name, any case, list order', () => {
  const cases = [
    ['', [1, 2, 3]],
    ['web', [1]],
    ['PROD', [1]],
    ['10.0', [2]],
    ['e', [1, 3]],
    ['zzz', []],
  ];
  for (const [text, ids] of cases)
    assert.deepEqual(
      filterServers(servers, text).map((s) => s.id),
      ids,
      text,
    );
});

test('service filter: text over name, server, URL and host; the group name matched exactly', () => {
  const cases = [
    ['', '', [10, 11, 12, 13]],
    ['shop', '', [10]],
    ['pghost', '', [11]],
    ['GONE', '', [12]],
    ['', 'Prod', [10]],
    ['', 'prod', []],
    ['', 'Dev', [13]],
    ['home', 'Dev', []],
  ];
  for (const [text, group, ids] of cases) {
    assert.deepEqual(
      filterServices(services, text, group, byId).map((s) => s.id),
      ids,
      `${text}/${group}`,
    );
  }
  assert.deepEqual(serviceGroupNames(services, byId), ['Dev', 'Prod']);
});

test('service details: host and port parts, icons and labels of unknown types', () => {
  assert.equal(hostPort({ host: 'h', port: null }), 'h');
  assert.equal(hostPort({ host: null, port: 5432 }), '5432');
  assert.equal(hostPort({ host: 'h', port: 5432 }), 'h:5432');
  assert.equal(hostPort({}), '');
  assert.equal(svcIcon('custom'), '⚙');
  assert.equal(svcLabel('custom'), 'custom');
  assert.equal(svcLabel('db'), 'DB');
});

test('service port: empty and 0 store none, 1..65535 kept, anything else refused', () => {
  const cases = [
    ['', null],
    ['0', null],
    ['22', 22],
    ['65535', 65535],
    [' 80 ', 80],
  ];
  for (const [value, port] of cases) assert.deepEqual(readServicePort(value), { port }, value);
  for (const value of ['65536', '-1', '2.5', 'abc', '1e3']) {
    assert.deepEqual(readServicePort(value), { error: PORT_ERROR }, value);
  }
  // A number field holding text reads as "" with badInput set.
  assert.deepEqual(readServicePort('', true), { error: PORT_ERROR });
});

test('redraw tickets: only the newest may draw', () => {
  const next = latestOnly();
  const first = next();
  const second = next();
  assert.equal(first(), false);
  assert.equal(second(), true);
});
