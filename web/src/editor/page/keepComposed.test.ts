// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ComposedText, LOST_MS } from './keepComposed';

describe('text composed when the input method goes away', () => {
  afterEach(() => vi.useRealTimers());

  // "lost" is the window's word that the input method left; "wait" moves the
  // clock; "edit" is text inserted before the composition.
  type Step = ['start'] | ['update', string] | ['end', string] | ['lost'] | ['wait', number] | ['edit', number];
  const run = (steps: Step[], busyFor = 0) => {
    vi.useFakeTimers();
    let clock = 1000;
    const dom = document.createElement('div');
    const inserted: Array<[string, number]> = [];
    let busy = busyFor;
    let at = 7;
    const kept = new ComposedText(dom, {
      start: () => at,
      busy: () => busy-- > 0,
      insert: (text, pos) => inserted.push([text, pos]),
    }, () => clock);
    const fire = (type: string, data: string) => {
      const e = new Event(type);
      Object.defineProperty(e, 'data', { value: data });
      dom.dispatchEvent(e);
    };
    for (const step of steps) {
      if (step[0] === 'start') {
        fire('compositionstart', '');
        at = 99;  // where the caret goes later on does not matter
      } else if (step[0] === 'update') fire('compositionupdate', step[1]);
      else if (step[0] === 'end') fire('compositionend', step[1]);
      else if (step[0] === 'lost') kept.lost();
      else if (step[0] === 'wait') clock += step[1];
      else kept.map((pos) => pos + step[1]);
    }
    vi.advanceTimersByTime(5000);
    return inserted;
  };

  it.each<[string, Step[], Array<[string, number]>]>([
    ['the method died: what it showed is kept where it began',
      [['start'], ['update', 'ni'], ['update', '你好'], ['end', ''], ['wait', 300], ['lost']], [['你好', 7]]],
    ['the word may come first',
      [['start'], ['update', '你好'], ['lost'], ['wait', 10], ['end', '']], [['你好', 7]]],
    ['text typed before it meanwhile moves it',
      [['start'], ['update', '你好'], ['edit', 3], ['end', ''], ['edit', 2], ['lost']], [['你好', 12]]],
    ['a commit is the engine\'s: nothing added',
      [['start'], ['update', '你好'], ['end', '你好'], ['lost']], []],
    ['cancelled by the user, the method alive: let go',
      [['start'], ['update', '你好'], ['end', ''], ['wait', LOST_MS + 1], ['lost']], []],
    ['Backspace over the last letter: nothing shown, nothing kept',
      [['start'], ['update', 'n'], ['update', ''], ['end', ''], ['lost']], []],
    ['a later composition is not the lost one',
      [['lost'], ['wait', LOST_MS + 1], ['start'], ['update', '世界'], ['end', '']], []],
  ])('%s', (_name, steps, expected) => {
    expect(run(steps)).toEqual(expected);
  });

  it('waits for the editor to take in the end of the composition', () => {
    expect(run([['start'], ['update', '世界'], ['end', ''], ['lost']], 3)).toEqual([['世界', 7]]);
  });
});
