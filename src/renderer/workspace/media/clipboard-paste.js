// Pastes the engine hands without their files: the system clipboard's image (a screenshot tool's, a browser's
// "copy image") and files a file manager copied reach the page's paste event as nothing, or as their addresses.
// The engine's asynchronous clipboard is asked first, within the paste gesture; where it gives no image the host
// reads the clipboard; with nothing usable there the paste's own text goes in, as a paste of text does.
import { state } from '../state.js';
import { clock } from '../clock.js';
import { korvanel } from '../page.js';
import { toast } from '../helpers/toast.js';
import { selectedNote } from '../list/listing.js';
import { pastePlainText } from '../../body/editor-dom.js';
import { fileLimitMessage, isImageType } from './positions.js';
import { uploadAndInsertImages } from './images.js';
import { attachFiles } from './files.js';

const IMAGE_EXTENSIONS = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif', 'image/webp': 'webp' };

// The images of the asynchronous clipboard, or none where the engine refuses or holds none.
async function asyncClipboardImages(clipboard) {
  try {
    const images = [];
    for (const item of await clipboard.read()) {
      const type = item.types.find(isImageType);
      if (!type) continue;
      const name = `image.${IMAGE_EXTENSIONS[type] ?? 'png'}`;
      images.push(new File([await item.getType(type)], name, { type }));
    }
    return images;
  } catch {
    return [];
  }
}

async function hostClipboardFiles() {
  const entries = await korvanel().readClipboardFiles();
  const tooLarge = entries.find((entry) => entry.tooLarge);
  if (tooLarge) throw new Error(fileLimitMessage(tooLarge.name));
  return entries.map((entry) => new File([entry.bytes], entry.name, { type: entry.type }));
}

// `textBlock`: where the paste went; `text`: the paste's own text, put in when the clipboard holds nothing else.
// Called within the paste event, so that the asynchronous clipboard still counts it as the user's gesture.
export function pasteFromSystemClipboard(textBlock, text) {
  const fromEngine = navigator.clipboard?.read ? asyncClipboardImages(navigator.clipboard) : Promise.resolve([]);
  // The files go into the note pasted into, even when another is selected by the time they are read.
  const noteId = selectedNote(state, clock.now())?.id;
  return (async () => {
    try {
      const images = await fromEngine;
      const files = images.length > 0 ? images : await hostClipboardFiles();
      const pictures = files.filter((file) => isImageType(file.type));
      const others = files.filter((file) => !isImageType(file.type));
      if (pictures.length > 0) await uploadAndInsertImages(pictures, textBlock, noteId);
      if (others.length > 0) await attachFiles(others, noteId);
      if (files.length === 0) pastePlainText(textBlock, text);
    } catch (error) {
      toast(error?.message || 'Не удалось вставить изображение.');
    }
  })();
}
