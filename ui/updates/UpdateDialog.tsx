// The update dialog: the offered version, its notes, the last installation failure and the two buttons.
import './updateDialog.css';
import { useSyncExternalStore } from 'react';
import { DialogFrame } from '../widgets/DialogFrame';
import { shownNotes, type UpdateDialog } from './model/updateDialog';

export function UpdateDialogView({ dialog }: { dialog: UpdateDialog }) {
  const { offer, installing, error } = useSyncExternalStore(dialog.subscribe, dialog.getState);
  if (offer === null) return null;
  return (
    <DialogFrame
      label="Update"
      title={`Update available: v${offer.version}`}
      onOutsideClick={() => {
        dialog.dismiss();
      }}
    >
      <div className="dialog-box update-notes">{shownNotes(offer.body)}</div>
      {offer.cannotInstall !== null && <div className="update-blocked">{offer.cannotInstall}.</div>}
      {error !== null && <div className="update-error">Install failed: {error}</div>}
      <div className="dialog-buttons">
        <button
          type="button"
          className="dialog-button primary"
          disabled={installing || offer.cannotInstall !== null}
          onClick={() => void dialog.install()}
        >
          {installing ? 'Installing…' : 'Update & restart'}
        </button>
        <button
          type="button"
          className="dialog-button"
          onClick={() => {
            dialog.later();
          }}
        >
          Later
        </button>
      </div>
    </DialogFrame>
  );
}
