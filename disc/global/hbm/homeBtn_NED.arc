placeholder: the host menu does not read this archive
