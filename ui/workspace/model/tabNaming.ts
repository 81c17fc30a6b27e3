// What a tab takes from its terminal and its user: a name typed into the rename field, names from the titles
// that terminals report (a tab the user named keeps its name), and the directory its shell is in now.
// Terminals of a layout that is not shown change nothing.
import type { DockModel } from './dockModel';

/** A name from a title keeps at most this many characters. */
export const TITLE_NAME_LENGTH = 40;

/**
 * The tab name a title stands for: without a leading "Administrator:" and the blanks after it, trimmed, and
 * of a path only its last piece; the title as it came when nothing is left; at most 40 characters.
 */
export function cleanTitle(title: string): string {
  const rest = title.replace(/^administrator:\s*/i, '').trim();
  const pieces = rest.split(/[\\/]/).filter((piece) => piece !== '');
  const name = pieces[pieces.length - 1] ?? '';
  return firstCharacters(name === '' ? title : name, TITLE_NAME_LENGTH);
}

/** Counted as the user sees characters, so none is ever cut in half (an emoji, an accented letter). */
function firstCharacters(text: string, count: number): string {
  let kept = '';
  let taken = 0;
  for (const { segment } of new Intl.Segmenter(undefined, { granularity: 'grapheme' }).segment(text)) {
    if (taken++ === count) break;
    kept += segment;
  }
  return kept;
}

/** A terminal's title renames its tab in the shown layout, unless the user named the tab. */
export function nameTabFromTitle(model: DockModel, id: string, title: string): void {
  const tab = model.tab(id);
  if (tab === undefined || tab.config?.customName === true) return;
  const name = cleanTitle(title);
  // Shells set their title at every prompt: only a new name is a change to save.
  if (name !== tab.name) model.renameTab(id, name);
}

/** The rename field's text: trimmed, a new name that titles no longer change; an empty one changes nothing. */
export function commitTabName(model: DockModel, id: string, text: string): void {
  const name = text.trim();
  const tab = model.tab(id);
  if (name === '' || tab === undefined) return;
  model.updateAttributes(id, { name, config: { ...tab.config, customName: true } });
}

/** The tab's stored directory follows its shell, so a restart reopens the terminal where it was left. */
export function followTabDirectory(model: DockModel, id: string, directory: string): void {
  const tab = model.tab(id);
  if (tab === undefined || tab.config?.cwd === directory) return;
  model.updateAttributes(id, { config: { ...tab.config, cwd: directory } });
}
