// The question before terminals that run a program close: the programs named, Cancel focused so that a
// stray Enter keeps them running.
import { useSyncExternalStore } from 'react';
import { DialogFrame } from '../widgets/DialogFrame';
import { closeQuestionText, type CloseGuard } from './model/closeGuard';

export function CloseDialog({ guard }: { guard: CloseGuard }) {
  const question = useSyncExternalStore(guard.subscribe, guard.getState);
  if (question === null) return null;
  const { title, text } = closeQuestionText(question);
  return (
    <DialogFrame
      label="Close terminals"
      title={title}
      onOutsideClick={() => {
        guard.cancel();
      }}
    >
      <div className="dialog-box close-programs">{text}</div>
      <div className="dialog-buttons">
        <button
          type="button"
          className="dialog-button primary"
          onClick={() => {
            guard.confirm();
          }}
        >
          Close
        </button>
        <button
          type="button"
          className="dialog-button"
          autoFocus
          onClick={() => {
            guard.cancel();
          }}
        >
          Cancel
        </button>
      </div>
    </DialogFrame>
  );
}
