// Tests of the files and streams follow.
