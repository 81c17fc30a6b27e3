// The link confirmation: the URL exactly as it will be opened, its invisible characters as marked escapes,
// and the host's ASCII form when its Unicode form could pass for another host.
import { useSyncExternalStore } from 'react';
import { DialogFrame } from '../widgets/DialogFrame';
import type { LinkConfirmation } from '../widgets/model/linkConfirmation';

export function LinkDialog({ confirmation, label }: { confirmation: LinkConfirmation; label: string }) {
  const shown = useSyncExternalStore(confirmation.subscribe, confirmation.getState);
  if (shown === null) return null;
  return (
    <DialogFrame
      label={label}
      title="Open this link?"
      onOutsideClick={() => {
        confirmation.cancel();
      }}
    >
      <div className="dialog-box link-url">
        {shown.parts.map((part, i) =>
          part.escaped ? (
            <span key={i} className="link-escape" title="An invisible character">
              {part.text}
            </span>
          ) : (
            part.text
          ),
        )}
      </div>
      {shown.asciiHost !== null && (
        <div className="link-warning">
          The host has characters that look like others. In ASCII it is <span className="link-host">{shown.asciiHost}</span>
        </div>
      )}
      {shown.hostAfterCredentials !== null && (
        <div className="link-warning">
          The text before “@” is a user name. The site is <span className="link-host">{shown.hostAfterCredentials}</span>
        </div>
      )}
      <div className="dialog-buttons">
        <button
          type="button"
          className="dialog-button primary"
          onClick={() => {
            confirmation.confirm();
          }}
        >
          Open link
        </button>
        <button
          type="button"
          className="dialog-button"
          onClick={() => {
            confirmation.cancel();
          }}
        >
          Cancel
        </button>
      </div>
    </DialogFrame>
  );
}
