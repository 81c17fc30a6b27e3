import { describe, expect, it } from 'vitest';
import { DockModel, type ModelChange } from './dockModel';
import { FORCED_GLOBAL } from './layoutDocument';
import { cleanTitle, commitTabName, followTabDirectory, nameTabFromTitle } from './tabNaming';

it.each([
  ['Administrator: Windows PowerShell', 'Windows PowerShell'],
  ['ADMINISTRATOR:   cmd', 'cmd'],
  ['C:\\WINDOWS\\system32\\cmd.exe', 'cmd.exe'],
  ['MINGW64:/c/Users/ana/src', 'src'],
  ['/home/ana/src', 'src'],
  ['ana@box: ~/src/kavro/', 'kavro'],
  ['  vim  ', 'vim'],
  ['Administrator:', 'Administrator:'],
  ['/', '/'],
  ['a'.repeat(60), 'a'.repeat(40)],
  // Forty characters as the user sees them, not forty UTF-16 units: no emoji or accent cut off.
  [`${'a'.repeat(39)}😀😀`, `${'a'.repeat(39)}😀`],
  [`${'a'.repeat(39)}e\u0301x`, `${'a'.repeat(39)}e\u0301`],
])('a title %j names the tab %j', (title, name) => {
  expect(cleanTitle(title)).toBe(name);
});

function workspace(config: Record<string, unknown> = { shellKey: 'bash', cwd: '/w' }) {
  const model = DockModel.fromDocument({
    global: { ...FORCED_GLOBAL },
    borders: [],
    layout: {
      type: 'row',
      children: [{ type: 'tabset', id: 's', children: [{ type: 'tab', id: 't', name: 'Bash — w', component: 'terminal', config }] }],
    },
  });
  const changes: ModelChange[] = [];
  model.onChange((change) => changes.push(change));
  return { model, changes };
}

describe('titles', () => {
  it('rename the tab once per new name, and never a tab the user named or one not in the layout', () => {
    const { model, changes } = workspace();
    nameTabFromTitle(model, 't', '/home/ana/src');
    nameTabFromTitle(model, 't', 'ana@box: ~/src');
    nameTabFromTitle(model, 'elsewhere', 'vim');
    expect(model.tab('t')?.name).toBe('src');
    expect(changes.map((change) => change.kind)).toEqual(['renameTab']);

    const named = workspace({ shellKey: 'bash', cwd: '/w', customName: true });
    nameTabFromTitle(named.model, 't', 'vim');
    expect(named.model.tab('t')?.name).toBe('Bash — w');
  });
});

describe('the rename field', () => {
  it('names the tab with the trimmed text and marks the name as the user’s, keeping the config', () => {
    const { model } = workspace();
    commitTabName(model, 't', '  build  ');
    expect(model.tab('t')).toMatchObject({ name: 'build', config: { shellKey: 'bash', cwd: '/w', customName: true } });
    nameTabFromTitle(model, 't', 'vim');
    expect(model.tab('t')?.name).toBe('build');
  });

  it('changes nothing with an empty text or a tab that is gone', () => {
    const { model, changes } = workspace();
    commitTabName(model, 't', '   ');
    commitTabName(model, 'gone', 'x');
    expect(changes).toEqual([]);
    expect(model.tab('t')?.config).toEqual({ shellKey: 'bash', cwd: '/w' });
  });
});

it('keeps the tab’s stored directory where its shell is, a change at a time, custom name and all', () => {
  const { model, changes } = workspace({ shellKey: 'bash', cwd: '/w', customName: true });
  followTabDirectory(model, 't', '/w/src');
  followTabDirectory(model, 't', '/w/src');
  followTabDirectory(model, 'elsewhere', '/x');
  expect(model.tab('t')).toMatchObject({ name: 'Bash — w', config: { shellKey: 'bash', cwd: '/w/src', customName: true } });
  expect(changes.map((change) => change.kind)).toEqual(['updateAttributes']);
});
