// The host's application object, messages, attribute lists and memory streams, as plug-ins call them.

#include "vst3host/host.h"

#include <gtest/gtest.h>

#include <functional>

namespace vst3host::host {
namespace {

using namespace abi;

// A fresh object of each kind per case.
struct Objects {
  // make starts an object at one reference, held by the Ptr. The counts that the cases expect from
  // release build on that 1.
  com::Ptr<HostApp> app = com::make<HostApp>();
  com::Ptr<HostAttributes> list = com::make<HostAttributes>();
  com::Ptr<MemStream> stream = com::make<MemStream>();
};

// Gives the caller an id of its own whose bytes may be passed as non-const arrays; the iid
// constants stay as they are.
Uid copy(const Uid& id) { return id; }

TEST(Vst3HostObjects, AnswerAsTheInterfaceSays) {
  struct Case {
    const char* what;
    // Returns void because the ASSERT macros leave the enclosing function with a plain return.
    std::function<void(Objects&)> check;
  };
  // A failed ASSERT ends only the lambda it stands in, so the cases after it still run.
  const Case cases[] = {
      {"getName always answers Kelvane",
       [](Objects& o) {
         TChar name[128];
         ASSERT_EQ(o.app->getName(name), kResultOk);
         EXPECT_EQ(std::u16string(name), u"Kelvane");
         EXPECT_EQ(o.app->getName(nullptr), kInvalidArgument);
       }},
      {"createInstance makes a message with its own attribute list",
       [](Objects& o) {
         Uid cid = copy(IMessage::iid), iid = copy(IMessage::iid);
         void* obj = nullptr;
         ASSERT_EQ(o.app->createInstance(cid.bytes, iid.bytes, &obj), kResultOk);
         auto* message = static_cast<IMessage*>(obj);
         // A new message has a null id, not an empty string, and setting null later brings that
         // state back.
         EXPECT_EQ(message->getMessageID(), nullptr);
         message->setMessageID("hello");
         EXPECT_STREQ(message->getMessageID(), "hello");
         message->setMessageID(nullptr);
         EXPECT_EQ(message->getMessageID(), nullptr);
         // The list is lent by the message, so the test releases the message alone.
         ASSERT_NE(message->getAttributes(), nullptr);
         EXPECT_EQ(message->getAttributes()->setInt("n", 3), kResultOk);
         // Reaching 0 shows that createInstance handed out exactly one reference and that the
         // calls in between left none behind.
         EXPECT_EQ(message->release(), 0u);
       }},
      {"createInstance makes an attribute list",
       [](Objects& o) {
         Uid cid = copy(IAttributeList::iid), iid = copy(IAttributeList::iid);
         void* obj = nullptr;
         ASSERT_EQ(o.app->createInstance(cid.bytes, iid.bytes, &obj), kResultOk);
         EXPECT_EQ(static_cast<IAttributeList*>(obj)->release(), 0u);
       }},
      {"createInstance with a message class but a list interface, or the reverse, refuses",
       [](Objects& o) {
         Uid message = copy(IMessage::iid), list = copy(IAttributeList::iid);
         // Starts as a non-null pointer, so the null check below proves that a refusal clears the
         // result and does not merely leave it alone.
         void* obj = &o;
         EXPECT_EQ(o.app->createInstance(message.bytes, list.bytes, &obj), kResultFalse);
         EXPECT_EQ(obj, nullptr);
         obj = &o;
         EXPECT_EQ(o.app->createInstance(list.bytes, message.bytes, &obj), kResultFalse);
         EXPECT_EQ(obj, nullptr);
         // A missing id or a missing place for the result is a bad argument, told apart from the
         // kResultFalse of a pair that does not match.
         EXPECT_EQ(o.app->createInstance(nullptr, list.bytes, &obj), kInvalidArgument);
         EXPECT_EQ(o.app->createInstance(list.bytes, list.bytes, nullptr), kInvalidArgument);
       }},
      {"objects answer FUnknown and their own interface only, counting references from 1",
       [](Objects& o) {
         void* obj = nullptr;
         EXPECT_EQ(o.stream->queryInterface(FUnknown::iid.bytes, &obj), kResultOk);
         // The same address as the object's own FUnknown base: callers may compare these pointers
         // to tell whether two interfaces belong to one object.
         EXPECT_EQ(obj, static_cast<FUnknown*>(o.stream.get()));
         EXPECT_EQ(o.stream->queryInterface(IBStream::iid.bytes, &obj), kResultOk);
         EXPECT_EQ(o.stream->queryInterface(IAttributeList::iid.bytes, &obj), kNoInterface);
         EXPECT_EQ(obj, nullptr);
         // One reference from make and two from the successful queries make 3, so the releases
         // give 2 and 1. The failed query must not have counted. The last reference is left for
         // the Ptr to release.
         EXPECT_EQ(o.stream->release(), 2u);
         EXPECT_EQ(o.stream->release(), 1u);
         EXPECT_EQ(o.app->queryInterface(IHostApplication::iid.bytes, &obj), kResultOk);
         EXPECT_EQ(o.app->release(), 1u);
       }},
      {"a string of 10 characters read into 8, 2 and 1 bytes",
       [](Objects& o) {
         ASSERT_EQ(o.list->setString("s", u"0123456789"), kResultOk);
         TChar out[16];
         // The size is in bytes and a character takes two: 8 bytes are 4 characters, which leaves
         // room for "012" and the terminator.
         ASSERT_EQ(o.list->getString("s", out, 8), kResultOk);
         EXPECT_EQ(std::u16string(out), u"012");
         // Two bytes hold the terminator alone, which still counts as a successful read of an
         // empty string.
         ASSERT_EQ(o.list->getString("s", out, 2), kResultOk);
         EXPECT_EQ(std::u16string(out), u"");
         // One byte cannot hold even the terminator, so nothing could be returned as a valid
         // string.
         EXPECT_EQ(o.list->getString("s", out, 1), kResultFalse);
         // 32 bytes are enough for the ten characters and the terminator, 22 bytes in all, so the
         // text comes back whole. The short reads before it did not cut the stored value.
         ASSERT_EQ(o.list->getString("s", out, sizeof out), kResultOk);
         EXPECT_EQ(std::u16string(out), u"0123456789");
         EXPECT_EQ(o.list->setString("s", nullptr), kInvalidArgument);
         EXPECT_EQ(o.list->getString("s", nullptr, 8), kResultFalse);
       }},
      {"a value of another kind is not read, and setting an id again replaces its kind",
       [](Objects& o) {
         ASSERT_EQ(o.list->setFloat("v", 0.5), kResultOk);
         std::int64_t i = 7;
         // No conversion between kinds: the float is not rounded into an int, and the caller's 7
         // stays untouched.
         EXPECT_EQ(o.list->getInt("v", &i), kResultFalse);
         EXPECT_EQ(i, 7);
         ASSERT_EQ(o.list->setInt("v", -3), kResultOk);
         double f = 0.0;
         // An id holds one value, so after setInt the earlier 0.5 is gone and is not kept beside
         // the integer.
         EXPECT_EQ(o.list->getFloat("v", &f), kResultFalse);
         ASSERT_EQ(o.list->getInt("v", &i), kResultOk);
         EXPECT_EQ(i, -3);
         // A null result pointer reads as a plain failure, while a null id, checked below, is a
         // bad argument.
         EXPECT_EQ(o.list->getInt("v", nullptr), kResultFalse);
         EXPECT_EQ(o.list->getInt("missing", &i), kResultFalse);
         EXPECT_EQ(o.list->setInt(nullptr, 1), kInvalidArgument);
         EXPECT_EQ(o.list->getFloat(nullptr, &f), kInvalidArgument);
       }},
      {"binary values are copies, and a null pointer stores nothing",
       [](Objects& o) {
         unsigned char bytes[3] = {1, 2, 3};
         ASSERT_EQ(o.list->setBinary("b", bytes, 3), kResultOk);
         // Changes the caller's buffer after the call; the list must still give 1, which it could
         // not if it had kept the pointer.
         bytes[0] = 9;
         const void* data = nullptr;
         std::uint32_t size = 0;
         ASSERT_EQ(o.list->getBinary("b", &data, &size), kResultOk);
         ASSERT_EQ(size, 3u);
         EXPECT_EQ(static_cast<const unsigned char*>(data)[0], 1);
         // The size of 5 is ignored when there are no bytes to copy. The id still exists
         // afterwards and reads back as an empty value, replacing the three bytes.
         ASSERT_EQ(o.list->setBinary("b", nullptr, 5), kResultOk);
         ASSERT_EQ(o.list->getBinary("b", &data, &size), kResultOk);
         EXPECT_EQ(size, 0u);
         EXPECT_EQ(o.list->getBinary("b", nullptr, &size), kResultFalse);
       }},
      {"seek before the start refuses and keeps the position",
       [](Objects& o) {
         std::int64_t pos = 0;
         EXPECT_EQ(o.stream->seek(-1, IBStream::kIBSeekSet, &pos), kResultFalse);
         // tell is asked separately, since a refused seek need not have written pos.
         EXPECT_EQ(o.stream->tell(&pos), kResultOk);
         EXPECT_EQ(pos, 0);
         // 3 is none of the three seek modes.
         EXPECT_EQ(o.stream->seek(0, 3, &pos), kInvalidArgument);
         EXPECT_EQ(o.stream->tell(nullptr), kInvalidArgument);
         // Seeking reserves no memory, so even the largest position is accepted. Moving on from
         // there by the same amount would overflow 64 bits, which has to be refused before the sum
         // is formed.
         EXPECT_EQ(o.stream->seek(INT64_MAX, IBStream::kIBSeekSet, nullptr), kResultOk);
         EXPECT_EQ(o.stream->seek(INT64_MAX, IBStream::kIBSeekCur, nullptr), kResultFalse);
       }},
      {"seek past the end then write fills the gap with zero; reading at the end gives 0 bytes",
       [](Objects& o) {
         unsigned char four[4] = {1, 2, 3, 4}, two[2] = {7, 8};
         std::int32_t done = 0;
         ASSERT_EQ(o.stream->write(four, 4, &done), kResultOk);
         EXPECT_EQ(done, 4);
         std::int64_t pos = 0;
         // The end is at 4, so 10 past it is 14. The stream still holds 4 bytes until something is
         // written.
         ASSERT_EQ(o.stream->seek(10, IBStream::kIBSeekEnd, &pos), kResultOk);
         EXPECT_EQ(pos, 14);
         ASSERT_EQ(o.stream->write(two, 2, nullptr), kResultOk);
         const auto& bytes = o.stream->bytes();
         // Two bytes written at 14 make 16: the first four, ten zeros at 4 to 13, then 7 and 8.
         ASSERT_EQ(bytes.size(), 16u);
         for (std::size_t i = 4; i < 14; ++i) EXPECT_EQ(bytes[i], 0) << i;
         EXPECT_EQ(bytes[15], 8);
         unsigned char out[4];
         // The position stands at 16, the end. Reading there is a success with a count of 0, not
         // an error.
         ASSERT_EQ(o.stream->read(out, 4, &done), kResultOk);
         EXPECT_EQ(done, 0);
         // 16 - 3 = 13, which leaves three bytes: the last zero of the gap, then 7 and 8. Hence a
         // count of 3 for the 4 asked, and 7 at index 1.
         ASSERT_EQ(o.stream->seek(-3, IBStream::kIBSeekCur, nullptr), kResultOk);
         ASSERT_EQ(o.stream->read(out, 4, &done), kResultOk);
         EXPECT_EQ(done, 3);
         EXPECT_EQ(out[1], 7);
         // A negative count reads nothing and succeeds, whereas the same in a write, below, is a
         // bad argument.
         EXPECT_EQ(o.stream->read(out, -5, &done), kResultOk);
         EXPECT_EQ(done, 0);
         EXPECT_EQ(o.stream->write(nullptr, 1, nullptr), kInvalidArgument);
         EXPECT_EQ(o.stream->write(two, -1, nullptr), kInvalidArgument);
       }},
      {"a write beyond what a stream may hold answers kOutOfMemory",
       [](Objects& o) {
         unsigned char one[1] = {1};
         // Here position plus length still fits in 64 bits, so it is the size limit that refuses
         // and not an overflow.
         ASSERT_EQ(o.stream->seek(INT64_MAX - 1, IBStream::kIBSeekSet, nullptr), kResultOk);
         EXPECT_EQ(o.stream->write(one, 1, nullptr), kOutOfMemory);
         // The limit is a size, so a byte written at kMaxSize would make the stream one byte too
         // large.
         ASSERT_EQ(o.stream->seek(MemStream::kMaxSize, IBStream::kIBSeekSet, nullptr), kResultOk);
         EXPECT_EQ(o.stream->write(one, 1, nullptr), kOutOfMemory);
         // The refused writes did not grow the stream, not even by the zeros of the gap.
         EXPECT_TRUE(o.stream->bytes().empty());
         ASSERT_EQ(o.stream->seek(MemStream::kMaxSize - 1, IBStream::kIBSeekSet, nullptr), kResultOk);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built inside the loop, so positions, stored values and reference counts of one case never
    // reach the next.
    Objects objects;
    c.check(objects);
  }
}

TEST(Vst3HostObjects, AFilledStreamReadsFromTheStart) {
  auto stream = com::make<MemStream>(std::vector<std::uint8_t>{5, 6, 7});
  unsigned char out[8];
  std::int32_t done = 0;
  // The given bytes are content, not something already written past: the position starts at 0.
  // Asking for 8 gives the 3 there are, with kResultOk.
  ASSERT_EQ(stream->read(out, 8, &done), kResultOk);
  EXPECT_EQ(done, 3);
  EXPECT_EQ(out[2], 7);
}

}  // namespace
}  // namespace vst3host::host
