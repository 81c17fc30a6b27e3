// The sponsored card at the foot of the sidebar. Every text of an entry is drawn as text; its URL opens only
// through the card's own confirmation, which keeps the URL it was asked with while the card turns on, and
// its tooltip never shows a host in Unicode.
import './sponsored.css';
import { useEffect, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import { useServices } from '../app/services';
import { linkTooltip } from '../widgets/model/linkDisplay';

export function SponsoredCard() {
  const { cardLinkConfirmation, sponsoredCard } = useServices();
  const { rotation } = sponsoredCard;
  const { entry } = useSyncExternalStore(rotation.subscribe, rotation.getState);
  // An image that does not load (unreachable, or refused by the page's policy) is left out; the entry stays.
  const [failedImage, setFailedImage] = useState<string | null>(null);

  useEffect(() => {
    void sponsoredCard.loadOnce();
  }, [sponsoredCard]);

  if (entry === null) return null;
  const open = () => {
    cardLinkConfirmation.ask(entry.url);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Enter' && event.key !== ' ') return;
    event.preventDefault();
    open();
  };
  return (
    <div
      className="sponsored-card"
      role="link"
      tabIndex={0}
      title={linkTooltip(entry.url) ?? undefined}
      data-entry-id={entry.id}
      style={entry.accent === undefined ? undefined : { borderLeftColor: entry.accent }}
      onClick={open}
      onKeyDown={onKeyDown}
    >
      <div className="sponsored-label">Sponsored</div>
      {entry.image !== undefined && entry.image !== failedImage && (
        <img
          className="sponsored-image"
          src={entry.image}
          alt={entry.title}
          referrerPolicy="no-referrer"
          draggable={false}
          onError={() => {
            setFailedImage(entry.image ?? null);
          }}
        />
      )}
      <div className="sponsored-title">{entry.title}</div>
      <div className="sponsored-text">{entry.text}</div>
    </div>
  );
}
