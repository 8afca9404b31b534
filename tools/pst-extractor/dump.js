// Prints the folders and items of a .pst as JSON lines, read with the
// pst-extractor package: one line per folder and one per item with its
// subject, message class and a few contact/task/appointment fields (a
// contact's birthday and categories among them).
// Usage: node dump.js FILE
const { PSTFile } = require('pst-extractor');

function walk(folder, path, out) {
  out.push({ folder: path, items: folder.contentCount, subfolders: folder.hasSubfolders });
  if (folder.contentCount > 0) {
    let item = folder.getNextChild();
    while (item != null) {
      const row = { folder: path, messageClass: item.messageClass, subject: item.subject };
      if (item.messageClass.startsWith('IPM.Contact')) {
        row.givenName = item.givenName;
        row.surname = item.surname;
        row.email1 = item.email1EmailAddress;
        row.companyName = item.companyName;
        row.birthday = item.birthday;
        row.categories = item.colorCategories;
      }
      if (item.messageClass.startsWith('IPM.Task')) row.taskStatus = item.taskStatus;
      if (item.messageClass.startsWith('IPM.Appointment')) row.location = item.location;
      row.attachments = [];
      for (let i = 0; i < item.numberOfAttachments; i++) {
        const a = item.getAttachment(i);
        row.attachments.push({ name: a.longFilename || a.filename, size: a.filesize });
      }
      row.recipients = [];
      for (let i = 0; i < item.numberOfRecipients; i++) row.recipients.push(item.getRecipient(i).emailAddress);
      out.push(row);
      item = folder.getNextChild();
    }
  }
  if (folder.hasSubfolders) for (const child of folder.getSubFolders()) walk(child, path + '/' + child.displayName, out);
}

const file = new PSTFile(process.argv[2]);
const out = [{ store: file.getMessageStore().displayName }];
walk(file.getRootFolder(), '', out);
for (const line of out) console.log(JSON.stringify(line));
