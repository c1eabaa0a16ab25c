// How many steps a function takes over its input, counted instead of timed: every property read
// of the input, and of the objects and arrays reached through it, is one step (an array
// method called on it reads each element it visits). A clock would measure the machine's load.
import assert from 'node:assert/strict';

// Runs `fn(input)` with the input counted; past `budget` steps the next read throws, so a run
// that grows faster than it should stops at once instead of running for minutes.
export function countSteps(fn, input, budget = Infinity) {
  let steps = 0;
  const proxies = new WeakMap();
  const handler = {
    get(target, key, receiver) {
      if (++steps > budget) throw new Error(`more than ${budget} steps`);
      return wrap(Reflect.get(target, key, receiver));
    },
  };
  const wrap = (value) => {
    if (value === null || typeof value !== 'object') return value;
    if (!proxies.has(value)) proxies.set(value, new Proxy(value, handler));
    return proxies.get(value);
  };
  const result = fn(wrap(input));
  return { result, steps };
}

// Runs `fn` on `make(n)` for a large `n` and answers its result, after showing that its steps
// grow in proportion to the input: twice the groups of a small input take about twice the steps,
// and the large input stays within twice the small one's steps per group (an n log n order
// passes too; one that grows with the square of n fails on the small inputs already).
export function linearRun(fn, make, n, small = 1000) {
  const once = countSteps(fn, make(small)).steps;
  const twice = countSteps(fn, make(2 * small)).steps;
  assert.ok(twice <= 2.2 * once, `${small} groups took ${once} steps, ${2 * small} took ${twice}`);
  return countSteps(fn, make(n), Math.ceil((2 * once * n) / small)).result;
}
