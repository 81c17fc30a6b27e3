import { describe, expect, it } from 'vitest';
import type { UpdateOffer } from '../../host/model/contract';
import { DEFAULT_NOTES, shownNotes, UpdateDialog } from './updateDialog';

const OFFER: UpdateOffer = { version: '0.3.0', currentVersion: '0.2.2', body: 'Faster.', date: null, cannotInstall: null };

/** Installations the test answers by hand, and the restarts asked for. */
function scriptedHost() {
  const pending: { resolve(): void; reject(text: string): void }[] = [];
  let restarts = 0;
  return {
    pending,
    restarts: () => restarts,
    actions: {
      downloadAndInstall: () =>
        new Promise<null>((resolve, reject) => {
          pending.push({ resolve: () => resolve(null), reject });
        }),
      restart: () => {
        restarts++;
        return Promise.resolve();
      },
    },
  };
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the update dialog', () => {
  it('installs once, then restarts', async () => {
    const host = scriptedHost();
    const dialog = new UpdateDialog(host.actions);
    dialog.open(OFFER);
    const first = dialog.install();
    void dialog.install(); // a second press while installing
    expect(host.pending).toHaveLength(1);
    expect(dialog.getState()).toMatchObject({ installing: true, error: null });
    host.pending[0]?.resolve();
    await first;
    expect(host.restarts()).toBe(1);
  });

  it('a failure shows its text, keeps the offer and lets the user try again', async () => {
    const host = scriptedHost();
    const dialog = new UpdateDialog(host.actions);
    dialog.open(OFFER);
    const attempt = dialog.install();
    host.pending[0]?.reject('The signature was created with a different key than the one provided');
    await attempt;
    expect(dialog.getState()).toEqual({
      offer: OFFER,
      installing: false,
      error: 'The signature was created with a different key than the one provided',
    });
    expect(host.restarts()).toBe(0);
    const again = dialog.install();
    expect(dialog.getState()).toMatchObject({ installing: true, error: null });
    host.pending[1]?.resolve();
    await again;
    expect(host.restarts()).toBe(1);
  });

  it('Escape and a click outside close it only while no installation runs; Later always', async () => {
    const host = scriptedHost();
    const dialog = new UpdateDialog(host.actions);
    expect(dialog.dismissable()).toBe(false);
    dialog.open(OFFER);
    expect(dialog.dismissable()).toBe(true);
    const attempt = dialog.install();
    expect(dialog.dismissable()).toBe(false);
    dialog.dismiss();
    expect(dialog.isOpen).toBe(true);
    dialog.later();
    expect(dialog.isOpen).toBe(false);
    // The installation goes on without the dialog; its failure is not shown.
    host.pending[0]?.reject('Download request failed with status: 404 Not Found');
    await attempt;
    expect(dialog.getState()).toEqual({ offer: null, installing: false, error: null });
  });

  it('an installation that goes on after Later still restarts, and none starts without an offer', async () => {
    const host = scriptedHost();
    const dialog = new UpdateDialog(host.actions);
    await dialog.install();
    expect(host.pending).toHaveLength(0);
    dialog.open(OFFER);
    const attempt = dialog.install();
    dialog.later();
    await dialog.install();
    expect(host.pending).toHaveLength(1);
    host.pending[0]?.resolve();
    await attempt;
    await settled();
    expect(host.restarts()).toBe(1);
  });

  it('an offer this copy cannot install never starts an installation', async () => {
    const host = scriptedHost();
    const dialog = new UpdateDialog(host.actions);
    dialog.open({ ...OFFER, cannotInstall: 'This copy of Kavro Terminal was not installed from a package, so it cannot install updates' });
    await dialog.install();
    expect(host.pending).toHaveLength(0);
    expect(dialog.getState()).toMatchObject({ installing: false, error: null });
    expect(dialog.dismissable()).toBe(true);
  });

  it('a failed restart is shown like a failed installation', async () => {
    const dialog = new UpdateDialog({ downloadAndInstall: () => Promise.resolve(null), restart: () => Promise.reject(new Error('restart is not available')) });
    dialog.open(OFFER);
    await dialog.install();
    expect(dialog.getState()).toMatchObject({ installing: false, error: 'restart is not available' });
  });

  it.each([
    [null, DEFAULT_NOTES],
    ['', DEFAULT_NOTES],
    ['  \n\t ', DEFAULT_NOTES],
    ['\n  Faster start.\n\n- fixes\n  ', 'Faster start.\n\n- fixes'],
  ])('notes %j are shown as %j', (body, shown) => {
    expect(shownNotes(body)).toBe(shown);
  });
});
