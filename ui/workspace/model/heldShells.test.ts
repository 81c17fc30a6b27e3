import { describe, expect, it } from 'vitest';
import { planHeldShells } from './heldShells';

const tab = (id: string, config?: unknown) => ({ type: 'tab', id, component: 'terminal', ...(config === undefined ? {} : { config }) });
const layout = (...tabs: unknown[]) => ({ layout: { type: 'row', children: [{ type: 'tabset', children: tabs }] } });

describe('the shells kept from the page before', () => {
  const shown = layout(tab('a', { shellKey: 'bash', cwd: '/work' }), tab('b'));
  const hidden = layout(tab('c', { shellKey: 'sh', cwd: '/srv' }));

  it.each([
    ['none kept', [], { takeBack: [], kill: [] }],
    [
      'one of a shown tab, one of a hidden project, one without a tab',
      [{ id: 'a', ended: false }, { id: 'c', ended: false }, { id: 'gone', ended: false }],
      { takeBack: [{ id: 'a', shellKey: 'bash', cwd: '/work' }, { id: 'c', shellKey: 'sh', cwd: '/srv' }], kill: ['gone'] },
    ],
    [
      'one that has ended, still taken back to show its end',
      [{ id: 'b', ended: true }],
      { takeBack: [{ id: 'b', shellKey: '', cwd: '' }], kill: [] },
    ],
  ])('%s', (_what, held, plan) => {
    expect(planHeldShells(held, [shown, hidden])).toEqual(plan);
  });

  it('takes a tab for a tab only where the stored layout says so, whatever else it holds', () => {
    const odd = { layout: { type: 'row', children: [{ type: 'tab', id: 7 }, { type: 'tabset', children: 'x' }, null, tab('d', 'config')] } };
    expect(planHeldShells([{ id: '7', ended: false }, { id: 'd', ended: false }], [odd, 'not a layout', null])).toEqual({
      takeBack: [{ id: 'd', shellKey: '', cwd: '' }],
      kill: ['7'],
    });
  });
});
