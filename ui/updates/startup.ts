// The start-up check, started once after the first prompt is on screen, and only inside the host: a browser
// preview of the interface never asks.
import { startInterface, updateDialog } from '../composition';
import { hostApp, hostUpdate, inHost } from '../host/host';
import { runStartupCheck } from './model/startupCheck';

let asked = false;

export function checkForUpdateOnce(): void {
  if (asked || !inHost()) return;
  asked = true;
  void startInterface()
    .then(({ storage }) =>
      runStartupCheck({
        runningVersion: () => hostApp.version(),
        storage,
        check: () => hostUpdate.check(),
        offer: (update) => {
          updateDialog.open(update);
        },
      }),
    )
    .catch((reason: unknown) => {
      console.warn('update check', reason);
    });
}
