// The dialog frame shared by the window's modal dialogs: a transparent layer over the whole window that
// closes the dialog on a click landing on it, and the centred frame, whose clicks stay inside. Drawn where
// the window places it: in the dialog's overlay slot (OverlaySlot.tsx), which fixes its stacking.
import './controls.css';
import './dialogFrame.css';
import type { ReactNode } from 'react';

export interface DialogFrameProps {
  title: string;
  /** A click on the layer outside the frame. */
  onOutsideClick: () => void;
  children: ReactNode;
  /** Names the dialog for tests and assistive technology. */
  label: string;
}

export function DialogFrame({ title, onOutsideClick, children, label }: DialogFrameProps) {
  return (
    <div className="dialog-overlay" onClick={onOutsideClick}>
      <div
        className="dialog-frame"
        role="dialog"
        aria-label={label}
        onClick={(event) => {
          event.stopPropagation();
        }}
      >
        <div className="dialog-title">{title}</div>
        {children}
      </div>
    </div>
  );
}
