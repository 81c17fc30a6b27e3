// Images programs print (sixel, and the inline-image protocol imgcat-style tools use), drawn by xterm.js's
// image addon. Its code is a chunk of its own, fetched when a terminal's view opens, so a page start does
// not parse it; an image printed before it is in place is left out, as by a terminal without images.
// Images live with the lines they stand on, scrollback included; once a terminal's images pass the storage
// cap the oldest are dropped (a placeholder marks where they were). Saved scrollback keeps text only.
import type { ImageAddon, IImageAddonOptions } from '@xterm/addon-image';
import type { Terminal } from '@xterm/xterm';
import { toDisposable, type Disposable } from '../../common/lifecycle';

/** Per terminal; an image of the largest size fits about twice. */
export const IMAGE_OPTIONS: IImageAddonOptions = {
  storageLimit: 32,
  pixelLimit: 4 * 1024 * 1024,
  sixelSizeLimit: 8 * 1024 * 1024,
  iipSizeLimit: 8 * 1024 * 1024,
};

export function loadImages(terminal: Terminal, options: IImageAddonOptions = IMAGE_OPTIONS): Disposable & { ready: Promise<ImageAddon | null> } {
  let disposed = false;
  let addon: ImageAddon | null = null;
  const ready = import('@xterm/addon-image').then(
    ({ ImageAddon }) => {
      if (disposed) return null;
      addon = new ImageAddon(options);
      terminal.loadAddon(addon);
      return addon;
    },
    (error: unknown) => {
      console.warn('terminal: images unavailable', error);
      return null;
    },
  );
  const owner = toDisposable(() => {
    disposed = true;
    addon?.dispose();
  });
  return { dispose: () => owner.dispose(), ready };
}
