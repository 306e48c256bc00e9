// The text a failure shows on the page. A rejection is an Error, whose message is the service's text or the page
// interface's own, or the bare text a host command failed with; either is shown as it is, so what went wrong
// reaches the user. Only a failure that carries no text shows the operation's own words.
export function failureMessage(error, fallback = '') {
  if (typeof error === 'string') return error !== '' ? error : fallback;
  if (error && typeof error === 'object' && typeof error.message === 'string' && error.message !== '') return error.message;
  return fallback;
}
