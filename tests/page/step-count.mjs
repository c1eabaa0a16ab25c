// How many steps a function takes over its input, counted instead of timed: every property read
// of the input, and of the objects and arrays reached through it, is one step (an array
// method called on it reads each element it visits). Arrays the function makes for itself are
// counted too: each call of an array method that walks an array counts its length, and each
// element an array's iterator hands out (for...of, spread) is a step, so that a search of its
// own list for every item shows as the square it is. A clock would measure the machine's load.
import assert from 'node:assert/strict';

// The array methods that may visit every element of the array they are called on.
const WALKS = (
  'includes indexOf lastIndexOf find findIndex findLast findLastIndex some every filter map forEach reduce ' +
  'reduceRight flat flatMap join slice concat splice fill reverse sort copyWithin toSorted toReversed toSpliced with'
).split(' ');

// Runs `body` with every array walk counted by `step(count)`; the arrays are as they were after.
function withArrayWalksCounted(step, body) {
  const proto = Array.prototype;
  const saved = new Map([...WALKS, Symbol.iterator].filter((name) => name in proto).map((name) => [name, proto[name]]));
  for (const [name, original] of saved) {
    const counted =
      name === Symbol.iterator
        ? function () {
            const inner = original.call(this);
            return {
              next() {
                step(1);
                return inner.next();
              },
              [Symbol.iterator]() {
                return this;
              },
            };
          }
        : function (...args) {
            step(this.length);
            return original.apply(this, args);
          };
    Object.defineProperty(proto, name, { value: counted, writable: true, configurable: true });
  }
  try {
    return body();
  } finally {
    for (const [name, original] of saved) Object.defineProperty(proto, name, { value: original, writable: true, configurable: true });
  }
}

// Runs `fn(input)` with the input counted; past `budget` steps the next read throws, so a run
// that grows faster than it should stops at once instead of running for minutes.
export function countSteps(fn, input, budget = Infinity) {
  let steps = 0;
  const step = (count) => {
    steps += count;
    if (steps > budget) throw new Error(`more than ${budget} steps`);
  };
  const proxies = new WeakMap();
  const handler = {
    get(target, key, receiver) {
      step(1);
      return wrap(Reflect.get(target, key, receiver));
    },
  };
  const wrap = (value) => {
    if (value === null || typeof value !== 'object') return value;
    if (!proxies.has(value)) proxies.set(value, new Proxy(value, handler));
    return proxies.get(value);
  };
  const result = withArrayWalksCounted(step, () => fn(wrap(input)));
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
