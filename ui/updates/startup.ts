// The start-up check, run once the first prompt is on screen, and only inside the host: a browser preview of
// the interface never asks.
import { hostApp, hostUpdate, inHost } from '../host/host';
import type { KeyValueStorage } from '../storage/model/interfaceStorage';
import type { UpdateDialog } from './model/updateDialog';
import { runStartupCheck } from './model/startupCheck';

export function checkForUpdate(storage: Promise<KeyValueStorage>, dialog: UpdateDialog): void {
  if (!inHost()) return;
  void storage
    .then((stored) =>
      runStartupCheck({
        runningVersion: () => hostApp.version(),
        storage: stored,
        check: () => hostUpdate.check(),
        offer: (update) => {
          dialog.open(update);
        },
      }),
    )
    .catch((reason: unknown) => {
      console.warn('update check', reason);
    });
}
