// The interface's one global font size. New terminals start at it; the toolbar shows and changes it.
import { FontSizeStore } from './model/fontSize';

export const fontSizeStore = new FontSizeStore();

export const globalFontSize = (): number => fontSizeStore.getSize();
