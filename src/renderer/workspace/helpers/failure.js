// The text a failure shows on the page. A rejection is an Error, whose message is the service's text or the page
// interface's own, shown as it is; or the bare text a host command failed with, which is the system's own English
// and follows the operation's Russian words ("Не удалось прикрепить файл: File exists (os error 17)"), so the
// interface stays Russian and what went wrong still reaches the user. A failure with no text shows the words alone.
export function failureMessage(error, fallback = '') {
  if (typeof error === 'string') {
    if (error === '') return fallback;
    return fallback === '' ? error : `${fallback.replace(/[.。]+$/u, '')}: ${error}`;
  }
  if (error && typeof error === 'object' && typeof error.message === 'string' && error.message !== '') return error.message;
  return fallback;
}
